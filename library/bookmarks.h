// The Bookmarks dialog's behaviour: the bookmarks of the current entry or
// all of them, jumping to one and deleting one. bookmarks_ui.cpp builds the
// window. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/database.h"
#include "platform/desktop/messages.h"

constexpr int IDD_BOOKMARKS = 810;
constexpr int IDC_BOOKMARK_LIST = 811;
constexpr int IDC_BOOKMARK_FILTER = 812;

// What the dialog shows: loaded once when it opens.
struct BookmarksView {
  std::vector<Bookmark> all;    // newest first
  std::vector<Bookmark> shown;  // row i is shown[i]
  // The current entry when the dialog opened; empty without one.
  std::wstring filterPath;
  bool showAll = false;
};

// Loads the bookmarks; "All bookmarks" without a current entry, else
// "Current file"; the shown list filled.
BookmarksView OpenBookmarksView();
// The shown bookmarks again from all of them: with "Current file", those
// whose path is the filter path exactly (Linux names are case-sensitive).
void FillBookmarks(BookmarksView& view);
// Deletes the bookmark of row `row` from the database and, only when that
// worked, from both lists and says "Bookmark removed". Returns the row to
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
void InstallBookmarksDialog();
void BookmarkListCommand(int offset, LPARAM lParam);
