// Playlist state, resume positions and the open commands against real files
// played on the no-sound device.
#include "settings/playback_state.h"

#include <gtest/gtest.h>

#include "base/file_names.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/resume_positions.h"
#include "player/transport.h"
#include "settings/open_commands.h"
#include "tests/support/test_env.h"

namespace {

std::string g_media;  // folder of generated files, shared by the tests

std::wstring Tone(const std::string& name, int seconds) {
  const std::string path = g_media + "/" + name;
  if (!testenv::Exists(path))
    testenv::Run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                 " -ac 2 -ar 44100 -y '" + path + "'");
  return Utf8ToWide(path);
}

class PlaybackStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_media = testenv::MakeTempDir("media");
    BASS_Init(0, 44100, 0, nullptr, nullptr);  // no sound: real time without hardware
    // Nothing delivers posted messages here: a local file is open when PlayFile returns.
    SetOpenWaitForTesting(-1);
  }
  static void TearDownTestSuite() {
    SetOpenWaitForTesting(kOpenWaitInPlaceMs);
    BASS_Free();
  }
  void SetUp() override {
    exe_ = testenv::MakeTempDir("exe");
    desktop::SetExecutablePathForTesting(exe_ + "/tallowbrine");
    LoadSettings();
    Settings.General.Language = "en";
    Database::Close();
    ASSERT_TRUE(Database::Open());
    Playlist.clear();
    PlayerState.current_index = -1;
    RecentFiles.clear();
  }
  void TearDown() override {
    Stop();
    Database::Close();
    desktop::SetExecutablePathForTesting("");
  }
  std::string State(const char* key) { return profile::ReadString(GetIniPath(), "State", key, "<absent>"); }
  std::string exe_;
};

}  // namespace

TEST_F(PlaybackStateTest, SaveAndRestoreWithPosition) {
  Settings.Playback.RememberState = true;
  Playlist = {Tone("a.wav", 30), Tone("b.wav", 30), L"/missing/c.wav"};
  PlayTrack(1, true);
  SeekTo(12.5);
  SavePlaybackState();
  EXPECT_EQ(State("TrackCount"), "3");
  EXPECT_EQ(State("CurrentTrack"), "1");
  EXPECT_EQ(State("LastFile"), WideToUtf8(Playlist[1]));
  EXPECT_NEAR(ParseDecimalPrefix(State("LastPosition")), 12.5, 0.3);
  Stop();
  Playlist.clear();
  RecentFiles.clear();
  PlayerState.current_index = -1;
  RestorePlaybackState();
  ASSERT_EQ(Playlist.size(), 3u);
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_NEAR(GetPlaybackPosition(), 12.5, 0.5);
  // The restored entry is not added to the recent files.
  EXPECT_TRUE(RecentFiles.empty());
}

TEST_F(PlaybackStateTest, RestoreRules) {
  Settings.Playback.RememberState = true;
  const std::string a = WideToUtf8(Tone("a.wav", 30));
  // CurrentTrack beyond the restored entries starts entry 0.
  testenv::WriteFile(GetIniPath(), "[State]\nTrackCount=3\nCurrentTrack=7\n[Playlist]\nTrack0=" + a +
                                       "\nTrack1=\nTrack2=" + a + "\n");
  RestorePlaybackState();
  EXPECT_EQ(Playlist.size(), 2u);
  EXPECT_EQ(PlayerState.current_index, 0);
  Stop();
  // No entries but a last file: a one-entry playlist.
  testenv::WriteFile(GetIniPath(), "[State]\nTrackCount=0\nLastFile=" + a + "\n");
  RestorePlaybackState();
  ASSERT_EQ(Playlist.size(), 1u);
  EXPECT_EQ(WideToUtf8(Playlist[0]), a);
  Stop();
  // Entries are the keys as named: any order and case, the first of two
  // equal keys, quotes stripped; "Track01", keys past the count and a second
  // [Playlist] section name no entry.
  const std::string b = WideToUtf8(Tone("b.wav", 30));
  const std::string c = "/missing/c.wav";
  testenv::WriteFile(GetIniPath(), "[State]\nTrackCount=3\nCurrentTrack=0\n[Playlist]\nTRACK2=\"" + b + "\"\nTrack01=" + c +
                                       "\ntrack0=" + a + "\nTrack0=" + c + "\nTrack3=" + c + "\n[playlist]\nTrack1=" + c + "\n");
  RestorePlaybackState();
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a), Utf8ToWide(b)}));
  Stop();
  // A damaged count is capped instead of looping for ages.
  testenv::WriteFile(GetIniPath(), "[State]\nTrackCount=2000000000\n");
  RestorePlaybackState();
  EXPECT_TRUE(Playlist.empty());
  // RememberState off: nothing restored, and the save empties the state.
  Settings.Playback.RememberState = false;
  testenv::WriteFile(GetIniPath(), "[State]\nTrackCount=1\n[Playlist]\nTrack0=" + a + "\n");
  RestorePlaybackState();
  EXPECT_TRUE(Playlist.empty());
  SavePlaybackState();
  EXPECT_EQ(State("TrackCount"), "0");
  EXPECT_EQ(State("LastFile"), "");
  EXPECT_TRUE(profile::ReadSection(GetIniPath(), "Playlist").empty());
}

TEST_F(PlaybackStateTest, EntriesWithLineBreaksAreLeftOut) {
  Settings.Playback.RememberState = true;
  Playlist = {L"/x/evil\n[Playback]\nCheckForUpdates=0", Tone("a.wav", 5)};
  PlayerState.current_index = 1;
  SavePlaybackState();
  EXPECT_EQ(State("TrackCount"), "1");
  EXPECT_EQ(State("CurrentTrack"), "0");
  EXPECT_FALSE(profile::HasKey(GetIniPath(), "Playback", "CheckForUpdates"));
}

TEST_F(PlaybackStateTest, ResumePositionsOfLongItems) {
  Settings.Playback.RememberPosMinutes = 1;
  const std::wstring shortItem = Tone("short.wav", 59);
  const std::wstring longItem = Tone("long.wav", 61);
  for (const auto& item : {shortItem, longItem}) {
    Playlist = {item};
    PlayTrack(0, true);
    SeekTo(20);
    SaveResumePosition(item);
    Stop();
  }
  EXPECT_EQ(Database::GetSavedPosition(shortItem), 0);
  EXPECT_NEAR(Database::GetSavedPosition(longItem), 20, 0.5);
  // Opening the long item again starts at the stored position.
  Playlist = {longItem};
  PlayerState.current_index = -1;
  PlayTrack(0, true);
  EXPECT_NEAR(GetPlaybackPosition(), 20, 0.5);
  // An item saved at its very end is remembered at 0, so it does not end at once.
  SeekTo(60.8);
  SaveResumePosition(longItem);
  EXPECT_EQ(Database::GetSavedPosition(longItem), 0);
  Settings.Playback.RememberPosMinutes = 0;
  EXPECT_EQ(GetResumePosition(longItem), 0);
}

TEST_F(PlaybackStateTest, OpenCommandsBuildThePlaylist) {
  const std::wstring a = Tone("a.wav", 3);
  const std::wstring b = Tone("b.wav", 3);
  const std::string m3u = g_media + "/five.m3u";
  testenv::WriteFile(m3u, "#EXTM3U\na.wav\nb.wav\na.wav\nb.wav\na.wav\n");
  OpenChosenFiles({a, Utf8ToWide(m3u), b});
  ASSERT_EQ(Playlist.size(), 7u);
  EXPECT_EQ(Playlist[0], a);
  EXPECT_EQ(Playlist[1], a);
  EXPECT_EQ(Playlist[6], b);
  EXPECT_EQ(PlayerState.current_index, 0);

  // One file with LoadFolder on brings its folder and starts the chosen file.
  Settings.Playback.LoadFolder = true;
  OpenChosenFiles({b});
  EXPECT_GE(Playlist.size(), 2u);
  EXPECT_EQ(Playlist[static_cast<std::size_t>(PlayerState.current_index)], b);
  Settings.Playback.LoadFolder = false;
  OpenChosenFiles({b});
  EXPECT_EQ(Playlist.size(), 1u);

  // An empty playlist file empties the playlist and plays nothing new.
  const std::string empty = g_media + "/empty.m3u";
  testenv::WriteFile(empty, "#EXTM3U\n");
  OpenChosenFiles({Utf8ToWide(empty)});
  EXPECT_TRUE(Playlist.empty());
  EXPECT_EQ(PlayerState.current_index, -1);

  EXPECT_EQ(UrlFromClipboardText(L"HTTPS://radio.example/x"), L"HTTPS://radio.example/x");
  EXPECT_EQ(UrlFromClipboardText(L"/home/me/a.mp3"), L"");
  OpenChosenUrl(L"");
  EXPECT_TRUE(Playlist.empty());
}

TEST_F(PlaybackStateTest, AddFolderSortsByCodeUnits) {
  const std::string folder = testenv::MakeTempDir("folder");
  Playlist = {L"/kept.wav"};
  AddChosenFolder(Utf8ToWide(folder));  // no audio files: the playlist stays
  EXPECT_EQ(Playlist.size(), 1u);
  for (const char* name : {"b.wav", "B.wav", "10.wav", "9.wav"})
    testenv::Run("cp '" + WideToUtf8(Tone("a.wav", 3)) + "' '" + folder + "/" + name + "'");
  AddChosenFolder(Utf8ToWide(folder));
  ASSERT_EQ(Playlist.size(), 4u);
  // Code-unit order: digits, then upper case, then lower case; "10" before "9".
  EXPECT_EQ(GetFileName(Playlist[0]), L"10.wav");
  EXPECT_EQ(GetFileName(Playlist[1]), L"9.wav");
  EXPECT_EQ(GetFileName(Playlist[2]), L"B.wav");
  EXPECT_EQ(GetFileName(Playlist[3]), L"b.wav");
}

// The section written in one pass reads back as the list was, whatever the
// names hold at their ends.
TEST_F(PlaybackStateTest, ThePlaylistReadsBackAsSaved) {
  Settings.Playback.RememberState = true;
  const std::vector<std::wstring> entries = {
      L"\"/x/quoted both ends.mp3\"", L"'/x/single quoted'", L"\"/x/one quote.mp3", L"/x/trailing blank.mp3 ",
      L" /x/leading blank.mp3",       L"\t/x/tab\t",         L"/x/Caf\u00e9 \u65e5\u672c \U0001F3B5.flac",
      L"/x/a=b;c [d].mp3",            L"\"",                 L"/x/inner \"quotes\" here.ogg"};
  Playlist = entries;
  PlayerState.current_index = 3;
  SavePlaybackState();
  // Saving again over the first save changes nothing.
  SavePlaybackState();
  Playlist.clear();
  Settings.Playback.RememberState = true;
  RestorePlaybackState();
  EXPECT_EQ(Playlist, entries);
  EXPECT_EQ(PlayerState.current_index, 3);
  // A shorter list leaves no key of the longer one behind.
  Playlist = {L"/x/only.mp3"};
  PlayerState.current_index = 0;
  SavePlaybackState();
  EXPECT_EQ(profile::ReadSection(GetIniPath(), "Playlist").size(), 1u);
}
