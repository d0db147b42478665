/*
 * Loads every bookmark row once into a BookmarksView and serves the dialog from it: `all` holds
 * the rows, `paths` their path bytes end to end, and `shown` the indices of `all` that pass the
 * filter. Row numbers given to display, path, bookmark and DeleteBookmarkRow are positions in
 * `shown`, not in `all`. The dialog opens only through the installed function pointer.
 */
#include "library/bookmarks.h"

#include <algorithm>

#include "base/text.h"

#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/transport.h"

namespace {

BookmarksDialogWindow g_window = nullptr;

// An output stream is set, or the video mode holds the item; either way a seek has something to
// act on.
bool StreamOpen() { return PlayerState.output_stream != 0 || PlayerState.mode == kModeVideo; }

}  // namespace

namespace {

// Fills the view's list and text store from the database's rows.
struct ViewFiller : Database::BookmarkReader {
  explicit ViewFiller(BookmarksView& v) : view(v) {}
  void Sized(std::size_t rows, std::size_t pathBytes) override {
    view.all.reserve(rows);
    view.paths.reserve(pathBytes);
  }
  // Appends the path's bytes to the shared store and records where they lie: with 40 bytes already
  // stored, a 12-byte path gets path 40 and pathBytes 12.
  void Row(int id, std::string_view path, double position, std::int64_t created) override {
    BookmarkRow& row = view.all.emplace_back();
    row.id = id;
    row.position = position;
    row.created = created;
    row.path = static_cast<std::uint32_t>(view.paths.size());
    row.pathBytes = static_cast<std::uint32_t>(path.size());
    view.paths.append(path);
  }
  BookmarksView& view;
};

std::string_view PathOf(const BookmarksView& view, const BookmarkRow& row) {
  return std::string_view(view.paths.data() + row.path, row.pathBytes);
}

}  // namespace

// Built on each call from the row's path and position, so no row keeps a display text of its own.
std::wstring BookmarksView::display(std::size_t row) const {
  std::wstring text;
  Database::AppendBookmarkDisplay(text, path(row), all[shown[row]].position);
  return text;
}

std::wstring BookmarksView::path(std::size_t row) const { return PathToWide(PathOf(*this, all[shown[row]])); }

Bookmark BookmarksView::bookmark(std::size_t row) const {
  const BookmarkRow& r = all[shown[row]];
  Bookmark b;
  b.id = r.id;
  b.path = path(row);
  b.position = r.position;
  b.display = display(row);
  b.created = r.created;
  return b;
}

BookmarksView OpenBookmarksView() {
  BookmarksView view;
  const int current = PlayerState.current_index;
  if (current >= 0 && static_cast<std::size_t>(current) < Playlist.size()) {
    view.filterPath = Playlist[static_cast<std::size_t>(current)];
  }
  ViewFiller filler(view);
  Database::ReadBookmarks(filler);
  view.showAll = view.filterPath.empty();
  FillBookmarks(view);
  return view;
}

void FillBookmarks(BookmarksView& view) {
  view.shown.clear();
  view.shown.reserve(view.all.size());
  // The path as it was stored, so each row is compared without decoding it.
  const std::string filter = WideToUtf8(view.filterPath);
  for (std::size_t i = 0; i < view.all.size(); ++i) {
    // With "Current file" chosen and no current entry, the empty filter matches nothing and the
    // list is empty.
    if (view.showAll || (!filter.empty() && PathOf(view, view.all[i]) == filter))
      view.shown.push_back(static_cast<std::uint32_t>(i));
  }
}

int DeleteBookmarkRow(BookmarksView& view, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= view.shown.size()) return -2;
  const std::uint32_t index = view.shown[static_cast<std::size_t>(row)];
  // The database goes first: when it refuses, the view keeps the row.
  if (!Database::DeleteBookmark(view.all[index].id)) return -2;
  view.all.erase(view.all.begin() + index);
  // The rows below point one place lower in the list now.
  view.shown.erase(view.shown.begin() + row);
  // E.g. shown [0, 2, 5] and row 1 deleted: all[2] is erased, shown becomes [0, 5] and then [0,
  // 4]; earlier rows point below the erased index and stay.
  for (auto it = view.shown.begin() + row; it != view.shown.end(); ++it) --*it;
  SpeakWString(Translate("Bookmark removed"), true);
  if (view.shown.empty()) return -1;
  // The row that took the deleted one's place, or the new last row: deleting row 2 of 3 selects
  // row 1.
  return std::min(row, static_cast<int>(view.shown.size()) - 1);
}

void JumpToBookmark(const Bookmark& bookmark) {
  // Only the first entry with exactly this path is used; a playlist holding it twice jumps to the
  // earlier one.
  const auto found = std::find(Playlist.begin(), Playlist.end(), bookmark.path);
  int index = 0;
  if (found == Playlist.end()) {
    // Not in the playlist: it becomes the only entry, so index stays 0.
    ReplacePlaylist({bookmark.path});
    PlayTrack(0, true);
  } else {
    index = static_cast<int>(found - Playlist.begin());
    // The current entry without a stream (a live stream after Stop, an entry
    // that failed) is opened again: a seek alone would do nothing.
    if (index != PlayerState.current_index || !StreamOpen()) PlayTrack(index, true);
  }
  // An entry that opens late is sought once it is open.
  const double position = bookmark.position;
  AfterTrackChange([index, position] {
    if (PlayerState.current_index == index && StreamOpen()) SeekTo(position);
  });
}

void SetBookmarksDialogWindow(BookmarksDialogWindow window) { g_window = window; }
void ShowBookmarksDialog() {
  if (g_window) g_window();
}
void BookmarkListCommand(int, LPARAM) { ShowBookmarksDialog(); }
