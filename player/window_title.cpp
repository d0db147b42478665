#include "player/window_title.h"

#include "base/file_names.h"
#include "core/display_text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "player/playback_engines.h"

namespace {

// What follows "Tallowbrine - ": a stream may announce a title of thousands
// of characters, which no window title can show.
constexpr std::size_t kMaxShownNameChars = 200;

WindowTitleSink g_sink = nullptr;
std::wstring g_title = L"Tallowbrine";

}  // namespace

std::wstring BuildWindowTitle(const WindowTitleInputs& in) {
  std::wstring title = L"Tallowbrine";
  if (!in.show_title) return title;
  if (in.video_mode) {
    std::wstring name = in.video_media_title;
    if (name.empty() && in.entry_valid) name = GetFileName(in.entry);
    if (!name.empty()) title += L" - " + DisplayLine(name, kMaxShownNameChars);
    return title;
  }
  if (!in.entry_valid) return title;
  title += L" - ";
  // The builder's flag, not the text, says whether a title was found: a
  // track really named "No title" keeps its name.
  if (in.title.kind == TitleKind::Found && !in.title.text.empty()) {
    title += DisplayLine(in.title.text, kMaxShownNameChars);
  } else {
    title += DisplayLine(GetFileName(in.entry), kMaxShownNameChars);
  }
  return title;
}

void SetWindowTitleSink(WindowTitleSink sink) {
  g_sink = sink;
  if (g_sink) g_sink(g_title);
}

void UpdateWindowTitle() {
  WindowTitleInputs in;
  in.show_title = Settings.Playback.ShowTitleInWindow;
  in.video_mode = PlayerState.mode == kModeVideo;
  const int i = PlayerState.current_index;
  // The title names what is open: after a failed open nothing is, whatever entry was tried.
  const bool open = in.video_mode || PlayerState.output_stream != 0 || PlayerState.tag_channel != 0;
  in.entry_valid = open && i >= 0 && static_cast<std::size_t>(i) < Playlist.size();
  if (in.entry_valid) in.entry = Playlist[static_cast<std::size_t>(i)];
  if (in.show_title) {
    if (in.video_mode) {
      in.video_media_title = CurrentPlaybackEngine().readings().media_title;
    } else if (in.entry_valid) {
      in.title = BuildTitleText(ReadNowPlayingTags());
    }
  }
  std::wstring title = BuildWindowTitle(in);
  if (title == g_title) return;
  g_title = std::move(title);
  if (g_sink) g_sink(g_title);
}

const std::wstring& CurrentWindowTitle() { return g_title; }
