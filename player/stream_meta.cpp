#include "player/stream_meta.h"

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "player/tags.h"

std::wstring OnStreamMetaChanged() {
  if (PlayerState.source_stream == 0 && PlayerState.output_stream == 0) return {};
  // The tempo stream owns a URL's source: the titles are on the tag channel.
  const std::uint32_t channel = PlayerState.tag_channel;
  if (channel == 0) return {};
  const std::string title = GetStreamTitle(channel);
  if (title.empty()) return {};
  std::wstring wide = Utf8ToWide(title);
  // The database skips a title equal to the newest one, so repeated blocks add no row.
  Database::AddSongToHistory(wide);
  if (Settings.Speech.TrackChange) SpeakWString(wide, true);
  return wide;
}
