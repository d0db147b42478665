// The Bookmarks dialog's behaviour: the bookmarks of the current entry or
// all of them, jumping to one and deleting one. bookmarks_ui.cpp builds the
// window. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "platform/desktop/messages.h"

constexpr int IDD_BOOKMARKS = 810;
constexpr int IDC_BOOKMARK_LIST = 811;
constexpr int IDC_BOOKMARK_FILTER = 812;

// One loaded bookmark; its path lies in the view's one text store.
struct BookmarkRow {
  int id = 0;
  double position = 0;
  std::int64_t created = 0;
  std::uint32_t path = 0, pathBytes = 0;  // where in the store
};

// What the dialog shows: loaded once when it opens. A long list is held
// once, in a few large blocks that go back to the system when the view is
// freed: no text of its own for each row, no second list for the filter,
// and the display texts made only for the rows the list draws.
struct BookmarksView {
  std::vector<BookmarkRow> all;      // newest first
  std::string paths;                 // every path as stored (UTF-8), one after the other
  std::vector<std::uint32_t> shown;  // row i is all[shown[i]], ascending
  // The current entry when the dialog opened; empty without one.
  std::wstring filterPath;
  bool showAll = false;

  std::size_t rows() const { return shown.size(); }
  // Of row `row` (< rows()).
  std::wstring display(std::size_t row) const;
  std::wstring path(std::size_t row) const;
  Bookmark bookmark(std::size_t row) const;
};

// Loads the bookmarks; "All bookmarks" without a current entry, else
// "Current file"; the shown list filled.
BookmarksView OpenBookmarksView();
// The shown bookmarks again from all of them: with "Current file", those
// whose path is the filter path exactly (Linux names are case-sensitive).
void FillBookmarks(BookmarksView& view);
// Deletes the bookmark of row `row` from the database and, only when that
// worked, from the view and says "Bookmark removed". Returns the row to
// select afterwards (-1 when none is left), or -2 when nothing was deleted.
int DeleteBookmarkRow(BookmarksView& view, int row);

// Plays the bookmark's entry (the first with exactly its path; absent: the
// playlist becomes that one entry) and seeks to its position, but only when
// that entry is then current with a stream open: a failed open that moved on
// to the next entry must not be seeked to another file's time.
void JumpToBookmark(const Bookmark& bookmark);

// Ctrl+M through the installed window (none: nothing happens).
void ShowBookmarksDialog();
using BookmarksDialogWindow = void (*)();
void SetBookmarksDialogWindow(BookmarksDialogWindow window);
void BookmarkListCommand(int offset, LPARAM lParam);
