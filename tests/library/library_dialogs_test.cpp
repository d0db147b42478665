// The behaviour of the Playlist Manager, Bookmarks and Song History dialogs,
// without a display: the index rules, the keys on the real playlist with real
// playback, and the bookmarks and history in a real database file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/player_state.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "library/bookmark_commands.h"
#include "library/bookmarks.h"
#include "library/playlist_manager.h"
#include "library/song_history.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"

namespace {

using playtest::Tone;

// Each byte becomes one wide unit, which matches the real path only while the path is ASCII.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// These paths are never opened. The index tests only move and remove them as names.
std::vector<std::wstring> Names(int n) {
  std::vector<std::wstring> names;
  for (int i = 0; i < n; ++i) names.push_back(L"/m/" + std::to_wstring(i) + L".mp3");
  return names;
}

// One Playlist Manager key press. selected and current are the state before the key, with -1
// meaning no current entry. acted is expected in update.taken. selectionAfter is checked only when
// the key was taken.
struct IndexCase {
  const char* what;
  int size;
  std::vector<int> selected;
  int current;
  PlaylistKey key;
  bool acted;
  int currentAfter;
  std::vector<int> selectionAfter;
  std::vector<int> order;  // the entries afterwards, by their old index
  std::string spoken;
};

}  // namespace

class DialogsTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ASSERT_TRUE(Database::Open());
  }
  void TearDown() override {
    Database::Close();
    PlaybackTest::TearDown();
  }
};

// As an example, the first case deletes rows 2 and 7 of ten with entry 9 current. That entry moves
// to index 7, and the announced row 2 ("3.") now holds old entry 3. In the Alt+Up block case, rows
// 2 and 3 move to 1 and 2, and the old row 1 drops below them to index 3.
TEST_F(DialogsTest, PlaylistManagerKeysKeepTheCurrentIndexOnItsEntry) {
  const IndexCase cases[] = {
      {"Delete follows the current entry and says what went", 10, {2, 7}, 9, PlaylistKey::Delete, true, 7, {2},
       {0, 1, 3, 4, 5, 6, 8, 9}, "! 2 removed, 3. 3.mp3\n"},
      {"deleting the current entry leaves no entry current", 4, {1}, 1, PlaylistKey::Delete, true, -1, {1},
       {0, 2, 3}, "! 1 removed, 2. 2.mp3\n"},
      {"deleting the last rows selects the new last row", 4, {2, 3}, -1, PlaylistKey::Delete, true, -1, {1},
       {0, 1}, "! 2 removed, 2. 1.mp3\n"},
      {"deleting every row leaves nothing selected", 2, {0, 1}, 0, PlaylistKey::Delete, true, -1, {}, {},
       "! 2 removed\n"},
      {"Delete with nothing selected is passed on", 3, {}, 0, PlaylistKey::Delete, false, 0, {}, {0, 1, 2}, ""},
      {"Alt+Up moves the block and the current entry with it", 5, {2, 3}, 3, PlaylistKey::MoveUp, true, 2, {1, 2},
       {0, 2, 3, 1, 4}, ""},
      {"Alt+Up over the current entry pushes it down", 5, {2}, 1, PlaylistKey::MoveUp, true, 2, {1},
       {0, 2, 1, 3, 4}, ""},
      {"Alt+Up on rows apart", 5, {1, 3}, -1, PlaylistKey::MoveUp, true, -1, {0, 2}, {1, 0, 3, 2, 4}, ""},
      {"Alt+Up with the first row is passed on", 5, {0, 2}, 0, PlaylistKey::MoveUp, false, 0, {}, {0, 1, 2, 3, 4},
       ""},
      {"Alt+Down moves the block and the current entry with it", 5, {1, 2}, 1, PlaylistKey::MoveDown, true, 2,
       {2, 3}, {0, 3, 1, 2, 4}, ""},
      {"Alt+Down over the current entry pushes it up", 5, {2}, 3, PlaylistKey::MoveDown, true, 2, {3},
       {0, 1, 3, 2, 4}, ""},
      {"Alt+Down with the last row is passed on", 5, {2, 4}, 0, PlaylistKey::MoveDown, false, 0, {},
       {0, 1, 2, 3, 4}, ""},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSpoken();
    // The playlist is replaced before the current index is set and before the view is opened. The
    // selection is then set on the opened view.
    ReplacePlaylist(Names(c.size));
    const std::vector<std::wstring> before = Playlist;
    PlayerState.current_index = c.current;
    PlaylistView view;
    OpenPlaylistView(view);
    view.selected = c.selected;
    view.caret = c.selected.empty() ? -1 : c.selected.front();
    const PlaylistRowUpdate update = PlaylistManagerKey(c.key, view);
    // Pump runs the posted messages, so the announcement reaches Spoken().
    Pump();
    EXPECT_EQ(update.taken, c.acted);
    EXPECT_EQ(PlayerState.current_index, c.currentAfter);
    if (c.acted) {
      EXPECT_EQ(update.selection, c.selectionAfter);
    }
    std::vector<std::wstring> expected;
    for (int i : c.order) expected.push_back(before[i]);
    EXPECT_EQ(Playlist, expected);
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

// French takes the singular for one entry, for the count said after Delete
// and Paste alike.
TEST_F(DialogsTest, FrenchCountsAfterDeleteAgreeWithTheNumber) {
  InitTranslations();
  SetLanguage("fr");
  for (const int removed : {1, 2}) {
    SCOPED_TRACE(removed);
    ClearSpoken();
    ReplacePlaylist(Names(4));
    PlaylistView view;
    OpenPlaylistView(view);
    view.selected = removed == 1 ? std::vector<int>{0} : std::vector<int>{0, 1};
    view.caret = 0;
    PlaylistManagerKey(PlaylistKey::Delete, view);
    Pump();
    // One removal takes "retiré" and two take "retirés". Row 0 then holds the former second entry,
    // "1.mp3".
    EXPECT_EQ(Spoken(), removed == 1 ? "! 1 retir\xC3\xA9, 1. 1.mp3\n" : "! 2 retir\xC3\xA9s, 1. 2.mp3\n");
  }
  // English is set back, because the English expectations elsewhere in this file depend on it.
  SetLanguage("en");
}

TEST_F(DialogsTest, PasteInsertsAfterTheCaretAndMovesTheCurrentIndexOn) {
  const std::string a = Tone("paste_a.wav", 0.2), b = Tone("paste_b.wav", 0.2);
  // A static, so the capture-less lambda below can read it.
  static std::wstring clipboard;
  ShellOps ops = GetShellOps();
  ops.readClipboard = [](std::vector<std::wstring>*, std::wstring* text) { *text = clipboard; };
  SetShellOps(ops);
  struct Case {
    int caret, current;
    std::wstring clip;
    int at, currentAfter;
    std::string spoken;
  } cases[] = {
      {2, 3, W(a + "\n" + b), 3, 5, "! 2 files pasted\n"},
      {2, 2, W(a), 3, 2, "! 1 files pasted\n"},
      {-1, 1, W(a), 5, 1, "! 1 files pasted\n"},
      {2, 3, L"", -1, 3, ""},
  };
  for (const Case& c : cases) {
    // Folds caret and current into one number, for example 23 for caret 2 and current 3, so that a
    // failing case can be told apart.
    SCOPED_TRACE(c.caret * 10 + c.current);
    ClearSpoken();
    ReplacePlaylist(Names(5));
    PlayerState.current_index = c.current;
    clipboard = c.clip;
    PlaylistView view;
    OpenPlaylistView(view);
    view.caret = c.caret;
    const PlaylistRowUpdate update = PlaylistManagerKey(PlaylistKey::Paste, view);
    Pump();
    EXPECT_EQ(PlayerState.current_index, c.currentAfter);
    EXPECT_EQ(Spoken(), c.spoken);
    if (c.at < 0) {
      EXPECT_EQ(Playlist, Names(5));
      continue;
    }
    EXPECT_EQ(update.selection, std::vector<int>{c.at});
    EXPECT_EQ(Playlist[c.at], W(a));
  }
}

// The view is opened on five entries and the playlist is then replaced under it. Each key must ask
// for the rows to be shown again, must not close the view, and must leave the new one-entry
// playlist alone.
TEST_F(DialogsTest, AReplacedPlaylistIsShownAgainInsteadOfActedOn) {
  ReplacePlaylist(Names(5));
  PlayerState.current_index = 2;
  PlaylistView view;
  OpenPlaylistView(view);
  ReplacePlaylist({L"/radio/scheduled.mp3"});
  view.selected = {0};
  view.caret = 0;
  for (PlaylistKey key : {PlaylistKey::Delete, PlaylistKey::Enter}) {
    const PlaylistRowUpdate update = PlaylistManagerKey(key, view);
    EXPECT_TRUE(update.reset);
    EXPECT_FALSE(update.close);
    EXPECT_EQ(Playlist, std::vector<std::wstring>{L"/radio/scheduled.mp3"});
    view.generation = 0;  // stale again for the next key
  }
  Pump();
  EXPECT_EQ(Spoken(), "");
}

TEST(PlaylistRows, NumberAndFileNameCutAt511Units) {
  // The row is the index plus one, then the text after the last '/'. A name with no '/' is kept
  // whole.
  EXPECT_EQ(PlaylistRowText(0, L"http://host/radio/stream.mp3"), L"1. stream.mp3");
  EXPECT_EQ(PlaylistRowText(9, L"noslash"), L"10. noslash");
  const std::wstring row = PlaylistRowText(0, L"/m/" + std::wstring(600, L'x'));
  // "1. " plus 600 units is cut to 511 units.
  EXPECT_EQ(row.size(), 511u);
  EXPECT_EQ(row.substr(0, 4), L"1. x");
}

TEST_F(DialogsTest, SaveSaysWhatHappened) {
  static std::wstring chosen;
  SetSavePlaylistDialog([](std::wstring* path) {
    *path = chosen;
    return !chosen.empty();
  });
  // The calls cover three cases: an empty playlist, a writable path, and a path in a missing
  // folder. They run in that order. Boxes records each as "caption|text". Only the successful save
  // is spoken.
  Playlist.clear();
  WriteM3u();
  chosen = W(dir_ + "/list.m3u");
  ReplacePlaylist(Names(2));
  WriteM3u();
  chosen = W(dir_ + "/missing/list.m3u");
  WriteM3u();
  Pump();
  EXPECT_EQ(playtest::Boxes(), (std::vector<std::string>{"Save Playlist|Playlist is empty.", "Error|Failed to save playlist."}));
  EXPECT_EQ(Spoken(), "! Playlist saved\n");
  EXPECT_NE(testenv::ReadFile(dir_ + "/list.m3u").find("/m/1.mp3"), std::string::npos);
  // The fake dialog is removed so later tests do not use it.
  SetSavePlaylistDialog(nullptr);
}

TEST_F(DialogsTest, BookmarkAddedAtTheCurrentPositionIsListedUnderItsFile) {
  ReplacePlaylist({W(Tone("a.mp3", 90.0)), W(Tone("b.wav", 1.0))});
  PlayTrack(0, true);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));
  Pause();
  // 83.4 seconds is shown below as "1:23": 83 whole seconds are one minute and 23, and the
  // fraction is dropped.
  SeekTo(83.4);
  ClearSpoken();
  BookmarkAddCommand(0, 0);
  // Said once the row is on the disk.
  ASSERT_TRUE(PumpUntil([this] { return Spoken() == "! Bookmark added\n"; })) << Spoken();
  // A bookmark on the other entry at 0.5 s is not shown while entry 0 is current.
  Database::InsertBookmark(Playlist[1], 0.5);

  BookmarksView view = OpenBookmarksView();
  EXPECT_FALSE(view.showAll);
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.display(0), L"a.mp3 @ 1:23");
  EXPECT_EQ(view.bookmark(0).path, Playlist[0]);
  view.showAll = true;
  FillBookmarks(view);
  EXPECT_EQ(view.shown.size(), 2u);

  // The same name in another case is another file.
  PlayerState.current_index = -1;
  // The last five units, "a.mp3", are replaced by "A.mp3". Bookmark paths are compared
  // case-sensitively, so the new current entry has none.
  ReplacePlaylist({Playlist[0].substr(0, Playlist[0].size() - 5) + L"A.mp3"});
  PlayerState.current_index = 0;
  EXPECT_TRUE(OpenBookmarksView().shown.empty());

  PlayerState.current_index = -1;
  // With no current entry, the view opens showing every bookmark.
  view = OpenBookmarksView();
  EXPECT_TRUE(view.showAll);
  EXPECT_EQ(view.shown.size(), 2u);
}

TEST_F(DialogsTest, JumpSeeksOnlyTheBookmarksOwnEntry) {
  const std::wstring a = W(Tone("ja.wav", 20.0)), b = W(Tone("jb.wav", 20.0));
  const std::wstring missing = W(dir_ + "/gone.wav");
  struct Case {
    const char* what;
    std::vector<std::wstring> playlist;
    int current;  // played first; -1 nothing
    Bookmark mark;
    std::vector<std::wstring> playlistAfter;
    int currentAfter;
    bool seeked;
  } cases[] = {
      {"current entry with a stream: seek only", {a, b}, 0, {1, a, 12.0}, {a, b}, 0, true},
      {"another entry: play it, then seek", {a, b}, 0, {1, b, 12.0}, {a, b}, 1, true},
      {"absent path: a one-entry playlist", {a}, 0, {1, b, 12.0}, {b}, 0, true},
      {"a failed open that moves on does not seek", {a, missing, b}, 0, {1, missing, 12.0}, {a, missing, b}, 2,
       false},
  };
  // Each entry open within the call, then each open ending after it.
  for (const int wait : {-1, 0}) {
    SetOpenWaitForTesting(wait);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (wait == 0 ? ", opened late" : ""));
      ReplacePlaylist(c.playlist);
      PlayTrack(c.current, true);
      ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));
      Pause();
      // When the playlist comes out unchanged, its generation must not move either.
      const std::uint64_t generation = PlaylistGeneration();
      JumpToBookmark(c.mark);
      // The loop waits until no open is pending, so opens that finish late are also checked.
      ASSERT_TRUE(PumpUntil([] { return !OpenPending(); }));
      EXPECT_EQ(Playlist, c.playlistAfter);
      EXPECT_EQ(PlayerState.current_index, c.currentAfter);
      EXPECT_EQ(GetPlaybackPosition() > 11.0, c.seeked) << GetPlaybackPosition();
      if (c.playlistAfter == c.playlist) {
        EXPECT_EQ(PlaylistGeneration(), generation);
      }
    }
  }
  SetOpenWaitForTesting(-1);

  // The current entry with no stream open (after a stop that freed it) is opened again.
  ReplacePlaylist({a});
  PlayTrack(0, true);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));
  PlayerState.output_stream = 0;  // as after Stop of a live stream
  JumpToBookmark({1, a, 12.0});
  Pump();
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_GT(GetPlaybackPosition(), 11.0);
}

TEST_F(DialogsTest, DeletingABookmarkSelectsTheRowThatTookItsPlace) {
  for (double s : {1.0, 2.0, 3.0}) Database::InsertBookmark(L"/m/a.mp3", s);
  BookmarksView view = OpenBookmarksView();
  ASSERT_EQ(view.shown.size(), 3u);
  const struct {
    int row, next;
    const char* spoken;
  } steps[] = {
      {2, 1, "! Bookmark removed\n"},   // the last row: the new last row
      {0, 0, "! Bookmark removed\n"},
      {0, -1, "! Bookmark removed\n"},  // the only row: none left
      {0, -2, ""},                     // no row: nothing happens
  };
  for (const auto& step : steps) {
    ClearSpoken();
    EXPECT_EQ(DeleteBookmarkRow(view, step.row), step.next);
    Pump();
    EXPECT_EQ(Spoken(), step.spoken);
  }
  EXPECT_TRUE(view.all.empty());
  EXPECT_TRUE(Database::LoadBookmarks().empty());

  // One file's rows among another's: a deleted row takes its own bookmark,
  // and the rows after it still show theirs.
  for (double s : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
    Database::InsertBookmark(s < 3.5 ? L"/m/a.mp3" : L"/m/\u00e9t\u00e9\t\u266b.mp3", s);
  for (double s : {7.0, 8.0}) Database::InsertBookmark(L"/m/a.mp3", s);
  ReplacePlaylist({L"/m/a.mp3"});
  PlayerState.current_index = 0;
  view = OpenBookmarksView();
  const auto positions = [&] {
    std::vector<double> shown;
    for (std::size_t i = 0; i < view.rows(); ++i) shown.push_back(view.bookmark(i).position);
    return shown;
  };
  // Only a.mp3's five bookmarks are shown, in reverse order of insertion, which here is also by
  // descending position.
  ASSERT_EQ(positions(), (std::vector<double>{8, 7, 3, 2, 1}));
  EXPECT_EQ(DeleteBookmarkRow(view, 1), 1);
  EXPECT_EQ(positions(), (std::vector<double>{8, 3, 2, 1}));
  EXPECT_EQ(DeleteBookmarkRow(view, 1), 1);
  EXPECT_EQ(positions(), (std::vector<double>{8, 2, 1}));
  // There were eight bookmarks, and two were deleted.
  EXPECT_EQ(view.all.size(), 6u);
  view.showAll = true;
  FillBookmarks(view);
  std::vector<double> stored;
  for (const Bookmark& b : Database::LoadBookmarks()) stored.push_back(b.position);
  EXPECT_EQ(positions(), stored);
  // The tab in the name is shown as a space, while path() keeps the tab. Position 4 s is shown as
  // "0:04".
  EXPECT_EQ(view.display(3), L"\u00e9t\u00e9 \u266b.mp3 @ 0:04");
  EXPECT_EQ(view.path(3), L"/m/\u00e9t\u00e9\t\u266b.mp3");
  EXPECT_EQ(view.display(4), L"a.mp3 @ 0:02");
}

TEST_F(DialogsTest, SongHistoryKeepsNoRepeatAndClearsOnlyOnYes) {
  // The second B directly follows the first and is not stored again. The later A follows B and is
  // kept.
  for (const wchar_t* t : {L"A", L"B", L"B", L"A"}) Database::AddSongToHistory(t);
  std::vector<std::wstring> titles;
  for (const SongHistoryEntry& e : Database::LoadSongHistory()) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"A", L"B", L"A"}));

  static int answer = 0;
  ShellOps ops = GetShellOps();
  ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) {
    EXPECT_EQ(text, L"Clear all song history?");
    EXPECT_EQ(caption, L"Song History");
    EXPECT_EQ(icon, MessageIcon::Question);
    EXPECT_TRUE(yesNo);
    return answer;
  };
  SetShellOps(ops);
  // 7 is the No answer and 6 is Yes. Only Yes clears the history.
  answer = 7;
  EXPECT_FALSE(AskAndClearSongHistory());
  EXPECT_EQ(Database::LoadSongHistory().size(), 3u);
  answer = 6;
  EXPECT_TRUE(AskAndClearSongHistory());
  EXPECT_TRUE(Database::LoadSongHistory().empty());
}

TEST_F(DialogsTest, SongHistoryViewCopiesARowsTitleThroughTheWindowsClipboard) {
  for (const wchar_t* t : {L"A", L"", L"B"}) Database::AddSongToHistory(t);
  SongHistoryView view = OpenSongHistoryView();
  std::vector<std::wstring> titles;
  for (std::size_t i = 0; i < view.rows(); ++i) titles.push_back(view.title(i));
  // The view lists the newest first.
  ASSERT_EQ(titles, (std::vector<std::wstring>{L"B", L"A"}));  // an empty title is not kept

  static std::vector<std::wstring> written;
  static bool takes = true;
  const SongClipboardWriter writer = [](const std::wstring& text) {
    written.push_back(text);
    return takes;
  };
  struct Case {
    const char* what;
    int row;
    bool takes;
    std::vector<std::wstring> written;
    bool copied;
    std::string spoken;
  } cases[] = {
      {"the title only, and said", 1, true, {L"A"}, true, "! Song copied\n"},
      {"a clipboard that takes nothing: silence", 0, false, {L"B"}, false, ""},
      {"no row", -1, true, {}, false, ""},
      {"a stale row", 2, true, {}, false, ""},
  };
  for (const Case& c : cases) {
    written.clear();
    takes = c.takes;
    ClearSpoken();
    EXPECT_EQ(CopySongHistoryRow(view, c.row, writer), c.copied) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    Pump();
    EXPECT_EQ(Spoken(), c.spoken) << c.what;
  }

  static int answer = 6;  // Yes
  ShellOps ops = GetShellOps();
  ops.messageBox = [](const std::wstring&, const std::wstring&, MessageIcon, bool) { return answer; };
  SetShellOps(ops);
  answer = 7;
  EXPECT_FALSE(ClearSongHistoryView(view));
  EXPECT_EQ(view.rows(), 2u);
  answer = 6;
  EXPECT_TRUE(ClearSongHistoryView(view));
  EXPECT_EQ(view.rows(), 0u);
  // After a clear, the rows are gone, so copying row 0 fails.
  EXPECT_FALSE(CopySongHistoryRow(view, 0, writer));
}

TEST(SongHistoryTime, LocalTimeOfTheTimestamp) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    std::int64_t t;
    const wchar_t* text;
  } cases[] = {{"UTC0", 0, L"1970-01-01 00:00:00"},
               {"UTC0", 1700000000, L"2023-11-14 22:13:20"},
               {"CET-1", 1700000000, L"2023-11-14 23:13:20"},
               {"EST5", 0, L"1969-12-31 19:00:00"}};
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(SongHistoryTimeText(c.t), c.text) << c.tz;
  }
  // TZ is put back as it was, or removed if it was unset, and tzset makes the C library read it
  // again.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}
