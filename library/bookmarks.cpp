#include "library/bookmarks.h"

#include <algorithm>

#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/transport.h"

namespace {

BookmarksDialogWindow g_window = nullptr;

bool StreamOpen() { return PlayerState.output_stream != 0 || PlayerState.mode == kModeVideo; }

}  // namespace

BookmarksView OpenBookmarksView() {
  BookmarksView view;
  const int current = PlayerState.current_index;
  if (current >= 0 && static_cast<std::size_t>(current) < Playlist.size()) {
    view.filterPath = Playlist[static_cast<std::size_t>(current)];
  }
  view.all = Database::LoadBookmarks();
  view.showAll = view.filterPath.empty();
  FillBookmarks(view);
  return view;
}

void FillBookmarks(BookmarksView& view) {
  view.shown.clear();
  for (const Bookmark& b : view.all) {
    if (view.showAll || (!view.filterPath.empty() && b.path == view.filterPath)) view.shown.push_back(b);
  }
}

int DeleteBookmarkRow(BookmarksView& view, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= view.shown.size()) return -2;
  const int id = view.shown[static_cast<std::size_t>(row)].id;
  if (!Database::DeleteBookmark(id)) return -2;
  view.shown.erase(view.shown.begin() + row);
  const auto it = std::find_if(view.all.begin(), view.all.end(), [id](const Bookmark& b) { return b.id == id; });
  if (it != view.all.end()) view.all.erase(it);
  SpeakWString(Translate("Bookmark removed"), true);
  if (view.shown.empty()) return -1;
  return std::min(row, static_cast<int>(view.shown.size()) - 1);
}

void JumpToBookmark(const Bookmark& bookmark) {
  const auto found = std::find(Playlist.begin(), Playlist.end(), bookmark.path);
  int index = 0;
  if (found == Playlist.end()) {
    ReplacePlaylist({bookmark.path});
    PlayTrack(0, true);
  } else {
    index = static_cast<int>(found - Playlist.begin());
    // The current entry without a stream (a live stream after Stop, an entry
    // that failed) is opened again: a seek alone would do nothing.
    if (index != PlayerState.current_index || !StreamOpen()) PlayTrack(index, true);
  }
  if (PlayerState.current_index == index && StreamOpen()) SeekTo(bookmark.position);
}

void SetBookmarksDialogWindow(BookmarksDialogWindow window) { g_window = window; }
void ShowBookmarksDialog() {
  if (g_window) g_window();
}
void BookmarkListCommand(int, LPARAM) { ShowBookmarksDialog(); }
