/*
 * Tests the radio favorites commands: keys on the favorites list, adding through the station
 * dialog, adding the playing stream, importing PLS and line-based playlists, and exporting. The
 * fixture points the executable path at a fresh temporary folder so each test opens an empty
 * database, captures speech, and puts a fake station dialog and clipboard writer in place through
 * their setters. Commands act on a RadioDialogState whose favorites row indexes follow the
 * database order after a refresh. Results are checked three ways: the state, the database read
 * back directly, and the text spoken.
 */
#include "online/radio_favorites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace {

// The station dialog as the user fills it: Edit answers with these texts,
// Add stores them the way the dialog's OK does.
struct FakeDialog {
  // When false the fake returns at once as a cancel, before writing name or url back.
  bool answer = true;
  std::wstring name;
  std::wstring url;
  int calls = 0;
  // The url the caller passed in, i.e. the preset the dialog was opened with.
  std::wstring presetUrl;
  void* owner = nullptr;
};
FakeDialog g_dialog;
// Counts calls and records owner and preset; in Edit mode it returns true and leaves checking and
// saving to the caller, while in Add mode it stores the texts itself through StoreNewStation and
// returns true only on Stored.
bool FakeStationDialog(void* owner, StationDialogMode mode, std::wstring* name, std::wstring* url) {
  ++g_dialog.calls;
  g_dialog.owner = owner;
  g_dialog.presetUrl = *url;
  if (!g_dialog.answer) return false;
  *name = g_dialog.name;
  *url = g_dialog.url;
  return mode == StationDialogMode::Edit || StoreNewStation(*name, *url) == StoreStationResult::Stored;
}

// The fake always succeeds; a failing clipboard is made by setting the writer to null.
std::wstring g_clipboard;
bool FakeClipboard(const std::wstring& text) {
  g_clipboard = text;
  return true;
}

struct Favorites : ::testing::Test {
  RadioDialogState state;  // the run of the dialog the commands act on
  std::string folder;
  std::unique_ptr<testposts::SpeechCapture> speech;

  void SetUp() override {
    folder = testenv::MakeTempDir("radio");
    desktop::SetExecutablePathForTesting(folder + "/tallowbrine");
    ASSERT_TRUE(Database::Open());
    speech = std::make_unique<testposts::SpeechCapture>(&testposts::SpeechReceiver, folder);
    SetStationDialog(&FakeStationDialog);
    SetRadioClipboardWriter(&FakeClipboard);
    // The fakes are globals, so each test resets them to start clean.
    g_dialog = {};
    g_clipboard.clear();
    // An empty playlist means no stream is playing when a test begins.
    ReplacePlaylist({});
  }
  void TearDown() override {
    SetStationDialog(nullptr);
    SetRadioClipboardWriter(nullptr);
    speech.reset();
    Database::Close();
    desktop::SetExecutablePathForTesting("");
  }

  // What was said since the last call, one line per utterance.
  std::string Spoken() { return speech->Said(); }
  void Store(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names)
      ASSERT_GE(Database::InsertRadioFavorite(name, std::wstring(L"http://radio.test/") + name), 0);
    RefreshFavoritesList(state);
  }
  // Reads the database rather than state, so the checks see the order actually saved.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const RadioFavorite& f : Database::LoadRadioFavorites()) names.push_back(f.name);
    return names;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(testenv::WriteFile(path, bytes));
    return path;
  }
};

using NameList = std::vector<std::wstring>;

// CtrlDown on row 0 of A, B, C swaps A and B and the selection follows A to row 1.
TEST_F(Favorites, MovesSaveTheWholeOrderAndSayWhereTheStationWent) {
  Store({L"A", L"B", L"C"});
  FavoriteChange change = OnFavoriteKey(nullptr, state, FavoriteKey::CtrlDown, 0);
  EXPECT_TRUE(change.changed);
  EXPECT_EQ(change.select, 1);
  EXPECT_EQ(Names(), (NameList{L"B", L"A", L"C"}));
  const auto stored = Database::LoadRadioFavorites();
  ASSERT_EQ(stored.size(), 3u);
  // Sort orders 1, 2 and 3 show every row was rewritten, not only the two that swapped.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i].sort_order, i + 1);
  EXPECT_EQ(Spoken(), "! A moved below B\n");

  change = OnFavoriteKey(nullptr, state, FavoriteKey::CtrlUp, 0);  // the top row goes nowhere
  EXPECT_FALSE(change.changed);
  change = OnFavoriteKey(nullptr, state, FavoriteKey::CtrlDown, 2);  // nor does the bottom one
  EXPECT_FALSE(change.changed);
  // Refused moves say nothing.
  EXPECT_EQ(Spoken(), "");

  change = OnFavoriteKey(nullptr, state, FavoriteKey::CtrlUp, 1);
  EXPECT_EQ(change.select, 0);
  EXPECT_EQ(Names(), (NameList{L"A", L"B", L"C"}));
  EXPECT_EQ(Spoken(), "! A moved to top\n");

  // A station added after a move goes to the end, not among the sorted ones.
  ASSERT_GE(Database::InsertRadioFavorite(L"0 first by name", L"http://radio.test/0"), 0);
  EXPECT_EQ(Names().back(), L"0 first by name");
}

// Deleting the last of three rows selects row 1, deleting row 0 keeps row 0, and deleting the only
// row left gives -1.
TEST_F(Favorites, DeleteSelectsTheRowThatTakesItsPlace) {
  Store({L"A", L"B", L"C"});
  FavoriteChange change = OnFavoriteKey(nullptr, state, FavoriteKey::Delete, 2);
  EXPECT_TRUE(change.changed);
  EXPECT_EQ(change.select, 1);  // the new last row
  EXPECT_EQ(Spoken(), "! Station removed\n");
  change = OnFavoriteKey(nullptr, state, FavoriteKey::Delete, 0);
  EXPECT_EQ(change.select, 0);
  EXPECT_EQ(Names(), (NameList{L"B"}));
  change = OnFavoriteKey(nullptr, state, FavoriteKey::Delete, 0);
  EXPECT_TRUE(change.changed);
  EXPECT_EQ(change.select, -1);
  EXPECT_TRUE(state.favorites.empty());
  // Keys on no row, or a stale one, do nothing.
  for (FavoriteKey key : {FavoriteKey::Delete, FavoriteKey::F2, FavoriteKey::CtrlC, FavoriteKey::Enter})
    EXPECT_FALSE(OnFavoriteKey(nullptr, state, key, 0).changed);
  // F2 on a stale row never opened the station dialog.
  EXPECT_EQ(g_dialog.calls, 0);
  // The first removal was read earlier, so only the two later ones remain.
  EXPECT_EQ(Spoken(), "! Station removed, Station removed\n");  // one utterance
}

// The name is only whitespace, so the edit is refused even though the dialog answered; nothing
// changes and nothing is said.
TEST_F(Favorites, EditTrimsAndRefusesBlankTexts) {
  Store({L"A", L"B"});
  int owner = 0;
  g_dialog.name = L" \t ";
  g_dialog.url = L"http://radio.test/new";
  EXPECT_FALSE(OnFavoriteKey(&owner, state, FavoriteKey::F2, 1).changed);
  EXPECT_EQ(g_dialog.owner, &owner);  // owned by the radio dialog
  g_dialog.answer = false;  // cancelled
  EXPECT_FALSE(OnFavoriteKey(&owner, state, FavoriteKey::F2, 1).changed);
  EXPECT_EQ(Names(), (NameList{L"A", L"B"}));
  EXPECT_EQ(Spoken(), "");

  g_dialog.answer = true;
  g_dialog.name = L"  Blue FM\t";
  g_dialog.url = L" http://radio.test/blue ";
  // The texts come back trimmed, "  Blue FM\t" to "Blue FM", and the selection stays on the edited
  // row.
  const FavoriteChange change = OnFavoriteKey(&owner, state, FavoriteKey::F2, 1);
  EXPECT_TRUE(change.changed);
  EXPECT_EQ(change.select, 1);
  EXPECT_EQ(state.favorites[1].name, L"Blue FM");
  EXPECT_EQ(state.favorites[1].url, L"http://radio.test/blue");
  EXPECT_EQ(Spoken(), "! Station updated\n");
}

// Row 0 is A, so the URL copied is the one Store gave it.
TEST_F(Favorites, CopyPutsTheUrlOnTheClipboard) {
  Store({L"A"});
  OnFavoriteKey(nullptr, state, FavoriteKey::CtrlC, 0);
  EXPECT_EQ(g_clipboard, L"http://radio.test/A");
  EXPECT_EQ(Spoken(), "! URL copied\n");
  SetRadioClipboardWriter(nullptr);  // a clipboard that cannot be opened
  OnFavoriteKey(nullptr, state, FavoriteKey::CtrlC, 0);
  // With no writer the copy says nothing, not even a failure.
  EXPECT_EQ(Spoken(), "");
}

// An empty name is reported before the URL is looked at; neither case adds a row.
TEST_F(Favorites, AddDialogRules) {
  EXPECT_EQ(StoreNewStation(L"", L"http://x"), StoreStationResult::EmptyName);
  EXPECT_EQ(StoreNewStation(L"X", L""), StoreStationResult::EmptyUrl);
  EXPECT_TRUE(state.favorites.empty());
  // The Add button offers the playing stream's URL; a local file is no preset.
  ReplacePlaylist({L"http://radio.test/live"});
  // Index 0 points at the stream, which makes it the playing entry.
  PlayerState.current_index = 0;
  g_dialog.name = L"Live";
  g_dialog.url = L"http://radio.test/live";
  // The fake stores the station in Add mode, and state shows the new row after the call.
  EXPECT_TRUE(AddFavoriteFromDialog(nullptr, state));
  EXPECT_EQ(g_dialog.presetUrl, L"http://radio.test/live");
  EXPECT_EQ(state.favorites.size(), 1u);
  EXPECT_EQ(Spoken(), "! Station added\n");
  // A local file gives an empty preset, and a cancelled dialog returns false silently.
  ReplacePlaylist({L"/music/a.mp3"});
  PlayerState.current_index = 0;
  g_dialog.answer = false;
  EXPECT_FALSE(AddFavoriteFromDialog(nullptr, state));
  EXPECT_EQ(g_dialog.presetUrl, L"");
  EXPECT_EQ(Spoken(), "");
}

// Each case is refused before any dialog opens: nothing playing at index -1, a local file, and a
// URL that differs from the stored Jazz URL only in letter case, path included.
TEST_F(Favorites, AddPlayingStream) {
  struct Case {
    std::vector<std::wstring> playlist;
    int current;
    const char* said;
  };
  ASSERT_GE(Database::InsertRadioFavorite(L"Jazz", L"HTTP://Radio.Test/Jazz"), 0);
  const Case cases[] = {
      {{}, -1, "! No stream playing\n"},
      {{L"/music/a.mp3"}, 0, "! Not a stream\n"},
      {{L"http://radio.test/jazz"}, 0, "! Stream already in favorites\n"},
  };
  for (const Case& c : cases) {
    ReplacePlaylist(c.playlist);
    PlayerState.current_index = c.current;
    AddPlayingStreamToFavorites(0, 0);
    EXPECT_EQ(Spoken(), c.said);
  }
  EXPECT_EQ(g_dialog.calls, 0);

  ReplacePlaylist({L"https://radio.test/rock"});
  PlayerState.current_index = 0;
  g_dialog.name = L"Rock";
  g_dialog.url = L"https://radio.test/rock";
  AddPlayingStreamToFavorites(0, 0);
  EXPECT_EQ(g_dialog.owner, nullptr);  // the main window owns it
  EXPECT_EQ(g_dialog.presetUrl, L"https://radio.test/rock");
  EXPECT_EQ(Spoken(), "! Station added\n");
  // Jazz from the start plus Rock.
  EXPECT_EQ(Database::LoadRadioFavorites().size(), 2u);
}

// Keys match without regard to case (file1, File2, Title3), the ftp entry is skipped, Title3 is
// empty so the URL becomes the name, and reading stops at the missing File4, so File5 is never
// read even though numberofentries says 4.
TEST_F(Favorites, ImportPls) {
  const std::string pls =
      "\xEF\xBB\xBF[Playlist]\r\nnumberofentries=4\r\nfile1=http://radio.test/one\r\ntitle1=One FM\r\n"
      "File2=ftp://radio.test/two\r\nFile3=https://radio.test/three\r\nTitle3=\r\nFile5=http://radio.test/five\r\n";
  // The upper-case .PLS extension is still read as PLS.
  ASSERT_TRUE(ImportRadioFavorites(state, Utf8ToWide(Write("list.PLS", pls))));
  const auto stored = Database::LoadRadioFavorites();
  ASSERT_EQ(stored.size(), 2u);  // ftp skipped; reading stops at the missing File4
  EXPECT_EQ(stored[0].name, L"https://radio.test/three");  // no title: the URL
  EXPECT_EQ(stored[1].name, L"One FM");
  EXPECT_EQ(Spoken(), "! Imported 2 stations\n");

  std::string many = "[playlist]\n";
  // 1200 entries in the text, but the reader keeps at most 1000.
  for (int i = 1; i <= 1200; ++i) many += "File" + std::to_string(i) + "=http://radio.test/" + std::to_string(i) + "\n";
  EXPECT_EQ(ReadPlsStations(many).size(), 1000u);
}

// An #EXTINF title is taken after the comma and trimmed; a local path is dropped; a URL line is
// trimmed and keeps its upper-case scheme; "#EXTINF:no comma" gives no title and "#EXTGENRE" gives
// none either, so entry 4 is named by its URL.
TEST_F(Favorites, ImportLines) {
  const std::string m3u =
      "#EXTM3U\r\n#EXTINF:-1, Jazz\r\nhttp://radio.test/1\r\n/music/local.mp3\r\n  HTTPS://radio.test/2 \t\r\n"
      "#EXTINF:-1,Caf\xE9\nhttp://radio.test/3\n#EXTINF:no comma\n#EXTGENRE:x\nhttp://radio.test/4\n";
  const auto stations = ReadM3uStations(m3u);
  ASSERT_EQ(stations.size(), 4u);
  EXPECT_EQ(stations[0].name, L"Jazz");
  EXPECT_EQ(stations[0].url, L"http://radio.test/1");
  EXPECT_EQ(stations[1].name, L"HTTPS://radio.test/2");  // the path cleared the title
  EXPECT_EQ(stations[2].name, L"Caf\u00e9");            // Windows-1252 keeps its accent
  EXPECT_EQ(stations[3].name, L"http://radio.test/4");

  // A file without extension is read by lines; an unreadable one stores nothing.
  ASSERT_TRUE(ImportRadioFavorites(state, Utf8ToWide(Write("noext", "\xEF\xBB\xBF#EXTINF:1,Caf\xC3\xA9\nhttp://radio.test/u\n"))));
  EXPECT_EQ(Database::LoadRadioFavorites().at(0).name, L"Caf\u00e9");
  // A missing file and a file with only local paths both return false and say no stations were
  // found.
  EXPECT_FALSE(ImportRadioFavorites(state, Utf8ToWide(folder + "/missing.m3u")));
  EXPECT_FALSE(ImportRadioFavorites(state, Utf8ToWide(Write("empty.m3u", "/music/a.mp3\n"))));
  EXPECT_EQ(Spoken(), "! Imported 1 stations, No stations found to import, No stations found to import\n");
}

// Export writes a header, then an #EXTINF:-1 line with the UTF-8 name and a URL line for each
// station, all ending in CRLF.
TEST_F(Favorites, ExportBytesAndRoundTrip) {
  ASSERT_GE(Database::InsertRadioFavorite(L"Caf\u00e9 FM", L"http://radio.test/a"), 0);
  ASSERT_GE(Database::InsertRadioFavorite(L"Zed", L"https://radio.test/z"), 0);
  RefreshFavoritesList(state);
  const std::string path = folder + "/out.m3u";
  ASSERT_TRUE(ExportRadioFavorites(state, Utf8ToWide(path)));
  EXPECT_EQ(testenv::ReadFile(path),
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Caf\xC3\xA9 FM\r\nhttp://radio.test/a\r\n#EXTINF:-1,Zed\r\n"
            "https://radio.test/z\r\n");
  EXPECT_EQ(Spoken(), "! Exported 2 stations\n");
  // Deleting everything and importing the exported file gives back the same two names.
  for (const RadioFavorite& f : state.favorites) Database::DeleteRadioFavorite(f.id);
  ASSERT_TRUE(ImportRadioFavorites(state, Utf8ToWide(path)));
  EXPECT_EQ(Names(), (NameList{L"Caf\u00e9 FM", L"Zed"}));

  // A line break in a name would read back as another entry.
  RadioFavorite odd{1, L"Two\nLines", L"http://radio.test/x", 0, 0};
  // A URL holding a line break drops its whole entry, while the line break in the name becomes a
  // space, "Two Lines".
  RadioFavorite bad{2, L"Bad", L"http://radio.test/y\r\nhttp://evil.test/", 0, 0};
  EXPECT_EQ(RadioExportBytes({odd, bad}), "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Two Lines\r\nhttp://radio.test/x\r\n");

  // Clears what was said so far.
  Spoken();
  EXPECT_FALSE(ExportRadioFavorites(state, Utf8ToWide(folder + "/no/such/folder/out.m3u")));
  EXPECT_FALSE(ExportRadioFavorites(state, L"/dev/full"));  // the write fails, not the open
  EXPECT_EQ(Spoken(), "! Failed to write file, Failed to write file\n");
  state.favorites.clear();
  // With no favorites in state the export refuses and says so.
  EXPECT_FALSE(ExportRadioFavorites(state, Utf8ToWide(path)));
  EXPECT_EQ(Spoken(), "! No favorites to export\n");

  // .m3u is added only when the last path part has no extension; the dot in the "u.d" folder does
  // not count.
  EXPECT_EQ(WithRadioExportExtension(L"/home/u/mine"), L"/home/u/mine.m3u");
  EXPECT_EQ(WithRadioExportExtension(L"/home/u.d/mine.txt"), L"/home/u.d/mine.txt");
}

}  // namespace
