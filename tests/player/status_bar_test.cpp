// Status bar parts and window title for each state of the player, in both
// languages, and the title read from a real tag channel.
#include "player/status_bar.h"

#include <gtest/gtest.h>

#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/window_title.h"
#include "tests/player/tags_fixtures.h"
#include "tests/support/test_env.h"

namespace {

// Only PLAYING, PAUSED and STALLED set a flag, so BASS_ACTIVE_STOPPED leaves all three false, and
// the "stopped" case relies on that to read "Stopped". Other fields keep their defaults.
StatusBarInputs Audio(unsigned active, double position, double length) {
  StatusBarInputs in;
  in.item.open = true;
  in.item.playing = active == BASS_ACTIVE_PLAYING;
  in.item.paused = active == BASS_ACTIVE_PAUSED;
  in.item.waiting = active == BASS_ACTIVE_STALLED;
  in.item.position = position;
  in.item.duration = length;
  return in;
}

// Worked numbers: position 65 s shows "1:05", and length 3725 s is 1 h 2 min 5 s, shown as
// "1:02:05". Volume 0.255 shows "26%", so the percentage is rounded, not cut. A zero length shows
// the time as dashes even when the position is known, as in "live".
TEST(StatusBarTexts, EveryState) {
  struct Case {
    const char* what;
    StatusBarInputs in;
    const wchar_t* time;
    const wchar_t* volume;
    const wchar_t* state;
  };
  // Default inputs stand for no open item: an empty state part and dashed time.
  StatusBarInputs nothing;
  StatusBarInputs playing = Audio(BASS_ACTIVE_PLAYING, 65, 3725);
  playing.item.bitrate_kbps = 192;
  StatusBarInputs vbr = playing;
  vbr.item.vbr = true;
  StatusBarInputs paused = Audio(BASS_ACTIVE_PAUSED, 5, 10);
  paused.volume = 0.5f;
  StatusBarInputs stopped = Audio(BASS_ACTIVE_STOPPED, 0, 10);
  stopped.volume = 0.255f;
  StatusBarInputs buffering = Audio(BASS_ACTIVE_STALLED, 0, 0);
  buffering.item.bitrate_kbps = 128;
  StatusBarInputs live = Audio(BASS_ACTIVE_PLAYING, 42, 0);  // no length
  StatusBarInputs recording = playing;
  recording.item.recording = true;
  // A stalled recording shows only "REC", with no state word and no bitrate.
  StatusBarInputs recording_stalled = Audio(BASS_ACTIVE_STALLED, 0, 0);
  recording_stalled.item.recording = true;
  StatusBarInputs loud = nothing;
  // Volume 4.0 shows "400%": an amplified volume is not capped in the text.
  loud.volume = 4.0f;
  StatusBarInputs video;
  video.video_mode = true;
  video.video_shown = true;
  video.item.open = true;
  video.item.playing = true;
  video.item.position = 3;
  video.item.duration = 90;
  StatusBarInputs video_paused = video;
  video_paused.item.playing = false;
  video_paused.item.paused = true;
  video_paused.video_shown = false;
  video_paused.item.duration = 0;
  StatusBarInputs video_stopped = video;
  video_stopped.item.playing = false;
  // A waiting video shows "Stopped | Video" with its time, while a stalled audio item shows its
  // bitrate alone.
  video_stopped.item.waiting = true;  // loading: a video's word for it is "Stopped"
  // video_shown without video_mode adds no "Video" part.
  StatusBarInputs shown_audio = playing;  // the video part belongs to video mode
  shown_audio.video_shown = true;

  const Case cases[] = {
      {"nothing", nothing, L"--:-- / --:--", L"Vol: 100%", L""},
      {"playing", playing, L"1:05 / 1:02:05", L"Vol: 100%", L"Playing | 192 kbps"},
      {"vbr", vbr, L"1:05 / 1:02:05", L"Vol: 100%", L"Playing | ~192 kbps VBR"},
      {"paused", paused, L"0:05 / 0:10", L"Vol: 50%", L"Paused"},
      {"stopped", stopped, L"0:00 / 0:10", L"Vol: 26%", L"Stopped"},
      {"buffering", buffering, L"--:-- / --:--", L"Vol: 100%", L"128 kbps"},
      {"live", live, L"--:-- / --:--", L"Vol: 100%", L"Playing"},
      {"recording", recording, L"1:05 / 1:02:05", L"Vol: 100%", L"Playing | 192 kbps | REC"},
      {"recording stalled", recording_stalled, L"--:-- / --:--", L"Vol: 100%", L"REC"},
      {"amplified", loud, L"--:-- / --:--", L"Vol: 400%", L""},
      {"video", video, L"0:03 / 1:30", L"Vol: 100%", L"Playing | Video"},
      {"video paused", video_paused, L"--:-- / --:--", L"Vol: 100%", L"Paused"},
      {"video stopped", video_stopped, L"0:03 / 1:30", L"Vol: 100%", L"Stopped | Video"},
      {"audio with the video flag", shown_audio, L"1:05 / 1:02:05", L"Vol: 100%", L"Playing | 192 kbps"},
  };
  for (const Case& c : cases) {
    const StatusBarTexts t = BuildStatusBarTexts(c.in);
    EXPECT_EQ(t.time, c.time) << c.what;
    EXPECT_EQ(t.volume, c.volume) << c.what;
    EXPECT_EQ(t.state, c.state) << c.what;
  }
}

// Translations are loaded and French is set only while the texts are built. English is set back
// before any check, so the language does not carry into later tests whatever the checks find.
TEST(StatusBarTexts, FrenchWords) {
  InitTranslations();
  SetLanguage("fr");
  StatusBarInputs in = Audio(BASS_ACTIVE_PAUSED, 1, 2);
  in.item.recording = true;
  const StatusBarTexts t = BuildStatusBarTexts(in);
  SetLanguage("en");
  EXPECT_EQ(t.state, L"En pause | ENR");
  EXPECT_EQ(t.volume, L"Vol: 100%");
}

// The title is the program's name alone, or the name, " - " and a text. A Found title is used as
// it is, even one that reads "No title". For NoTitle or NothingPlaying, the file name after the
// last forward slash of the entry is used. Without a valid entry, or with show_title off, only the
// name remains.
TEST(WindowTitle, FollowsTheSettingTheItemAndTheTitleFlag) {
  struct Case {
    const char* what;
    WindowTitleInputs in;
    const wchar_t* title;
  };
  WindowTitleInputs song;
  song.entry_valid = true;
  song.entry = L"/music/album/01 song.mp3";
  song.title = {L"Band - Song", TitleKind::Found};
  WindowTitleInputs off = song;
  off.show_title = false;
  WindowTitleInputs untitled = song;
  untitled.title = {L"No title", TitleKind::NoTitle};
  WindowTitleInputs named_no_title = song;  // a track really called "No title"
  named_no_title.title = {L"No title", TitleKind::Found};
  WindowTitleInputs nothing = song;
  nothing.title = {L"Aucune lecture en cours", TitleKind::NothingPlaying};
  WindowTitleInputs no_entry;
  no_entry.title = {L"Song", TitleKind::Found};
  // Only forward slashes split the path, so "a\\b.mp3" stays whole.
  WindowTitleInputs backslash = untitled;
  backslash.entry = L"/music/a\\b.mp3";
  // In video mode the media title is used, else the entry's file name.
  WindowTitleInputs video;
  video.video_mode = true;
  video.video_media_title = L"A Film";
  video.entry_valid = true;
  video.entry = L"/films/film.mkv";
  WindowTitleInputs video_untitled = video;
  video_untitled.video_media_title.clear();
  WindowTitleInputs video_nothing;
  video_nothing.video_mode = true;
  // What comes from outside is shown on one line without control characters,
  // and a stream title of thousands of characters is cut.
  WindowTitleInputs controls = untitled;
  // ESC, BEL and the C1 character 0x9B each become U+FFFD, while the printable "[2J" after ESC
  // stays.
  controls.entry = L"/music/a\x1b[2Jb\x07\x9b.mp3";
  WindowTitleInputs lines = song;
  // CR and LF each become a space, giving two spaces between "Band" and "Song", and the tab
  // becomes one space.
  lines.title = {L"Band\r\nSong\tLive", TitleKind::Found};
  WindowTitleInputs huge = song;
  huge.title = {std::wstring(4000, L'x'), TitleKind::Found};
  // Worked numbers: a 4000-character title is cut to 199 characters plus an ellipsis, while
  // exactly 200 characters are kept whole.
  const std::wstring cut = L"Tallowbrine - " + std::wstring(199, L'x') + L"\x2026";
  WindowTitleInputs exact = song;
  exact.title = {std::wstring(200, L'y'), TitleKind::Found};
  const std::wstring whole = L"Tallowbrine - " + std::wstring(200, L'y');
  WindowTitleInputs video_controls = video;
  video_controls.video_media_title = L"Film\x1b";

  const Case cases[] = {
      {"song", song, L"Tallowbrine - Band - Song"},
      {"setting off", off, L"Tallowbrine"},
      {"untitled", untitled, L"Tallowbrine - 01 song.mp3"},
      {"named No title", named_no_title, L"Tallowbrine - No title"},
      {"nothing playing", nothing, L"Tallowbrine - 01 song.mp3"},
      {"no entry", no_entry, L"Tallowbrine"},
      {"backslash is a character", backslash, L"Tallowbrine - a\\b.mp3"},
      {"video", video, L"Tallowbrine - A Film"},
      {"video without a title", video_untitled, L"Tallowbrine - film.mkv"},
      {"video without anything", video_nothing, L"Tallowbrine"},
      {"control characters", controls, L"Tallowbrine - a\xfffd[2Jb\xfffd\xfffd.mp3"},
      {"line breaks and tabs", lines, L"Tallowbrine - Band  Song Live"},
      {"4000-character stream title", huge, cut.c_str()},
      {"200 characters kept whole", exact, whole.c_str()},
      {"video title", video_controls, L"Tallowbrine - Film\xfffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildWindowTitle(c.in), c.title) << c.what;
}

// Opens generated media through the audio library and puts the stream into the global player
// state. TearDown frees the tag channel, then resets the player state, playlist, title sink and
// shell ops so that later tests start from defaults.
class StatusFromPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::EnsureAudio();
    dir_ = testenv::MakeTempDir("title");
  }
  void TearDown() override {
    // The stream is freed before the state is reset, because the reset drops the handle.
    if (PlayerState.tag_channel) BASS_StreamFree(PlayerState.tag_channel);
    PlayerState = PlayerStateRecord{};
    Playlist.clear();
    SetWindowTitleSink(nullptr);
    SetShellOps(ShellOps{});
  }
  void Open(const std::string& name, const std::string& options) {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(tagtest::MakeMedia(path, options));
    // A decode-only float stream needs no output device, and the same handle serves as both the
    // tag channel and the source stream.
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    PlayerState.tag_channel = PlayerState.source_stream = s;
    Playlist = {std::wstring(path.begin(), path.end())};
    PlayerState.current_index = 0;
  }
  std::string dir_;
};

std::wstring g_sunk;
void Sink(const std::wstring& title) { g_sunk = title; }

TEST_F(StatusFromPlayer, TitleFromTheTagChannelOrTheFileName) {
  Settings.Playback.ShowTitleInWindow = true;
  SetWindowTitleSink(&Sink);
  // Checks that installing the sink leaves g_sunk equal to the current title before any media is
  // open.
  EXPECT_EQ(g_sunk, CurrentWindowTitle());
  // The title and artist tags give "Band - Song" in the window title.
  Open("tagged.ogg", "-c:a libvorbis -metadata title=Song -metadata artist=Band");
  UpdateWindowTitle();
  EXPECT_EQ(g_sunk, L"Tallowbrine - Band - Song");
  // The first stream is freed before Open overwrites the handle.
  BASS_StreamFree(PlayerState.tag_channel);
  // -map_metadata -1 writes no tags, so the title falls back to the file name.
  Open("bare.ogg", "-c:a libvorbis -map_metadata -1");
  UpdateWindowTitle();
  EXPECT_EQ(g_sunk, L"Tallowbrine - bare.ogg");
  Settings.Playback.ShowTitleInWindow = false;
  UpdateWindowTitle();
  EXPECT_EQ(g_sunk, L"Tallowbrine");
  // The setting is turned back on for later tests.
  Settings.Playback.ShowTitleInWindow = true;
}

std::vector<std::pair<int, std::wstring>> g_parts;
void CaptureStatus(int part, const std::wstring& text) { g_parts.emplace_back(part, text); }

TEST_F(StatusFromPlayer, OnlyChangedPartsAreRewrittenAndNothingWhileOpening) {
  ShellOps ops;
  ops.setStatusText = &CaptureStatus;
  SetShellOps(ops);
  g_parts.clear();
  Settings.Playback.Volume = 0.75f;
  UpdateStatusBar();
  UpdateStatusBar();
  // Snapshot after two updates at the same volume; the part count checked at the end must grow by
  // exactly one after this.
  const auto first = g_parts;
  Settings.Playback.Volume = 0.5f;
  // While an item is opening, the volume change must write nothing.
  PlayerState.opening = true;
  UpdateStatusBar();
  EXPECT_EQ(g_parts, first);
  PlayerState.opening = false;
  UpdateStatusBar();
  ASSERT_FALSE(g_parts.empty());
  // Part 1 is the volume part, and it is the only part rewritten once opening ends.
  EXPECT_EQ(g_parts.back(), std::make_pair(1, std::wstring(L"Vol: 50%")));
  EXPECT_EQ(g_parts.size(), first.size() + 1);
  EXPECT_EQ(CurrentStatusBarTexts().volume, L"Vol: 50%");
  Settings.Playback.Volume = 1.0f;
}

}  // namespace
