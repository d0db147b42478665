#include "player/stream_meta.h"

#include <cstdint>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "player/tags.h"

namespace {

// The title last taken and the stream it came from: a server may send the
// same title in every metadata block, and that is no change of song.
std::uint32_t g_last_channel = 0;
std::wstring g_last_title;

}  // namespace

bool TakeStreamTitleAtOpen() {
  const std::uint32_t channel = PlayerState.tag_channel;
  if (channel == 0) return false;
  const std::string title = GetStreamTitle(channel);
  if (title.empty()) return false;
  std::wstring wide = Utf8ToWide(title);
  if (channel == g_last_channel && wide == g_last_title) return true;
  g_last_channel = channel;
  g_last_title = wide;
  Database::AddSongToHistory(wide);
  return false;
}

std::wstring OnStreamMetaChanged() {
  if (PlayerState.source_stream == 0 && PlayerState.output_stream == 0) return {};
  // The tempo stream owns a URL's source: the titles are on the tag channel.
  const std::uint32_t channel = PlayerState.tag_channel;
  if (channel == 0) return {};
  const std::string title = GetStreamTitle(channel);
  if (title.empty()) return {};
  std::wstring wide = Utf8ToWide(title);
  if (channel == g_last_channel && wide == g_last_title) return wide;
  g_last_channel = channel;
  g_last_title = wide;
  Database::AddSongToHistory(wide);
  if (Settings.Speech.TrackChange) SpeakWString(wide, true);
  return wide;
}
