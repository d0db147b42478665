// The hub driven with command ids and messages, without a display: the
// window operations are recording fakes.
#include "app/main_window.h"

#include "core/shell_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/command_line.h"
#include "app/handoff.h"
#include "app/shell_commands.h"
#include "base/log.h"
#include "base/text.h"
#include "core/command_ids.h"
#include <signal.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "library/clipboard_items.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "settings/playback_state.h"
#include "settings/text_viewer.h"
#include "settings/tray.h"
#include "tests/support/http_server.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

std::vector<std::string> g_events;
std::vector<std::pair<unsigned, unsigned>> g_timers_set;
ClipboardContent g_clipboard;
bool g_clipboard_throws = false;

using testposts::Pump;
using testposts::PumpUntil;

bool WaitForFile(const std::string& path) {
  return PumpUntil([&] { return testenv::Exists(path); });
}

// A silent PCM WAV file the audio engine really opens.
void WriteWav(const std::string& path) {
  const std::uint32_t rate = 8000, samples = 40000;  // 5 s: no end of track during a test
  std::string w;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) w.push_back(static_cast<char>(v >> (8 * i))); };
  w += "RIFF";
  u32(36 + samples * 2);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  w += "data";
  u32(samples * 2);
  w.append(samples * 2, '\0');
  testenv::WriteFile(path, w);
}

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("hub");
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
    speech_ = std::make_unique<testposts::SpeechFile>(dir_);
    testposts::Take();
    g_events.clear();
    g_timers_set.clear();
    g_clipboard = {};
    g_clipboard_throws = false;
    Playlist.clear();
    PlayerState = PlayerStateRecord{};

    ShellOps ops;
    ops.close = [] {
      g_events.push_back("close");
      MainWndProc(WM_DESTROY, 0, 0);
    };
    ops.checkMenuItem = [](int id, bool on) { g_events.push_back("check " + std::to_string(id) + (on ? " on" : " off")); };
    ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
      g_events.push_back("box " + WideToUtf8(caption) + ": " + WideToUtf8(text));
      return 1;
    };
    ops.readClipboard = [](std::vector<std::wstring>* files, std::wstring* text) {
      if (g_clipboard_throws) throw std::runtime_error("clipboard owner vanished");
      *files = g_clipboard.files;
      *text = g_clipboard.text;
    };
    ops.showVideoPopup = [] { g_events.push_back("popup"); };
    ops.setCursorHidden = [](bool hidden) { g_events.push_back(hidden ? "cursor hidden" : "cursor shown"); };
    ops.cursorInWindow = [] { return true; };
    ops.bringToFront = [] { g_events.push_back("front"); };
    SetShellOps(ops);
    TimerBackend timers;
    timers.set = [](unsigned id, unsigned ms) { g_timers_set.push_back({id, ms}); };
    timers.kill = [](unsigned id) { g_events.push_back("kill " + std::to_string(id)); };
    SetTimerBackend(timers);
    SetPostBackend(&testposts::Keep);
    SetMainReceiver(&MainWndProc);
    InitSpeechQueue();
    // A local file is open when PlayFile returns, however loaded the machine.
    SetOpenWaitForTesting(-1);
    ASSERT_TRUE(InitAudio());  // SDL's dummy driver in tests
  }
  void TearDown() override {
    ShutdownAudio();
    SetOpenWaitForTesting(kOpenWaitInPlaceMs);
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    SetTimerBackend(TimerBackend{});
    SetShellOps(ShellOps{});
    SetShutdownStepsForTesting(nullptr, 0);
    desktop::SetExecutablePathForTesting("");
    testposts::Take();
  }
  std::string Spoken() const { return speech_->All(); }
  void Command(int id, LPARAM lParam = 0) {
    MainWndProc(WM_COMMAND, static_cast<WPARAM>(id), lParam);
    Pump();
  }

  std::string dir_;
  std::unique_ptr<testposts::SpeechFile> speech_;
};

TEST_F(HubTest, ShuffleTogglesSpeaksChecksAndSaves) {
  Command(IDM_PLAYBACK_SHUFFLE);
  EXPECT_TRUE(Settings.Playback.Shuffle);
  EXPECT_EQ(profile::ReadInt(GetIniPath(), "Playback", "Shuffle", -1), 1);
  Command(IDM_PLAYBACK_SHUFFLE);
  EXPECT_EQ(profile::ReadInt(GetIniPath(), "Playback", "Shuffle", -1), 0);
  EXPECT_EQ(Spoken(), "! Shuffle on\n! Shuffle off\n");
  EXPECT_EQ(g_events, (std::vector<std::string>{"check 215 on", "check 215 off"}));
}

std::vector<std::string> g_steps_run;
const ShutdownStep kRecordingSteps[] = {
    {"a", [] { g_steps_run.push_back("a"); }},
    {"b", [] { g_steps_run.push_back("b"); }},
    {"c", [] { g_steps_run.push_back("c"); }},
};

std::string g_capture_path;

void NoteSpokenAtEvent(PlaybackEvent) { g_events.push_back("event after: " + testenv::ReadFile(g_capture_path)); }

// A key's words reach speech before anything else it causes: the status
// bar (and the screen reader's event for it), the title, the listeners
// (MPRIS among them) all come after.
TEST_F(HubTest, AKeysWordsAreSpokenBeforeTheStatusBarAndTheListeners) {
  g_capture_path = speech_->path();
  ShellOps ops = GetShellOps();
  ops.setStatusText = [](int part, const std::wstring&) {
    g_events.push_back("status " + std::to_string(part) + " after: " + testenv::ReadFile(g_capture_path));
  };
  SetShellOps(ops);
  SubscribePlaybackEvents(&NoteSpokenAtEvent);
  for (const int id : {IDM_PLAYBACK_VOLUME_DOWN, IDM_PLAYBACK_MUTE}) {
    g_events.clear();
    const std::string before = Spoken();
    MainWndProc(WM_COMMAND, static_cast<WPARAM>(id), 0);
    ASSERT_FALSE(g_events.empty()) << id;
    const std::string said = Spoken().substr(before.size());
    EXPECT_FALSE(said.empty()) << id;
    for (const std::string& e : g_events) EXPECT_NE(e.find(said), std::string::npos) << e;
    Pump();
  }
  EXPECT_EQ(Spoken(), "! Volume 98%\n! Muted\n");
  UnsubscribePlaybackEvents(&NoteSpokenAtEvent);
}

TEST_F(HubTest, ExitTrayExitAndCloseAllRunTheShutdownSequenceOnce) {
  SetShutdownStepsForTesting(kRecordingSteps, 3);
  for (const auto& [how, send] : std::vector<std::pair<std::string, void (*)()>>{
           {"File/Exit", [] { MainWndProc(WM_COMMAND, IDM_FILE_EXIT, 0); }},
           {"tray Exit", [] { MainWndProc(WM_COMMAND, IDM_TRAY_EXIT, 0); }},
           {"WM_CLOSE", [] { MainWndProc(WM_CLOSE, 0, 0); }},
       }) {
    g_steps_run.clear();
    SetMainReceiver(&MainWndProc);
    send();
    EXPECT_EQ(g_steps_run, (std::vector<std::string>{"a", "b", "c"})) << how;
    EXPECT_FALSE(HasMainWindow()) << how;  // later posts find no window
  }
}

TEST_F(HubTest, ShutdownStepsKeepTheirOrder) {
  const ShutdownStep* steps = nullptr;
  const std::size_t n = GetShutdownSteps(&steps);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(steps[i].name);
  // Features still to come take their places between these.
  EXPECT_EQ(names, (std::vector<std::string>{"KillTimer", "RemoveTrayIcon", "UnregisterGlobalHotkeys", "StopRecording", "SaveResumePosition", "SavePlaybackState",
                                             "SaveSettings", "ResetYouTubeState", "KillRunningProcesses", "DownloadManager::CancelAllAndWait", "Database::Close", "ShutdownVideoEngine", "ShutdownLogger",
                                             "ShutdownAudio", "ShutdownSpeechQueue", "PostQuitMessage"}));
}

TEST_F(HubTest, MediaHotkeysPostTheirCommandsWithLParamZero) {
  std::vector<int> seen;
  static std::vector<std::pair<int, LPARAM>>* commands = nullptr;
  std::vector<std::pair<int, LPARAM>> got;
  commands = &got;
  SetCommandObserverForTesting([](int id, LPARAM l) {
    commands->push_back({id, l});
    return true;
  });
  // A user binding (Ctrl+Alt+A on "Next Track") posts its action's command.
  Settings.Hotkeys.Bindings = {HotkeyBinding{7, 3, 'A', 5}};
  for (int hotkey : std::vector<int>{HOTKEY_MEDIA_PLAY_PAUSE, HOTKEY_MEDIA_STOP, HOTKEY_MEDIA_PREVIOUS, HOTKEY_MEDIA_NEXT, 0x1234, 7}) {
    MainWndProc(WM_HOTKEY, static_cast<WPARAM>(hotkey), 0);
  }
  EXPECT_TRUE(got.empty());  // posted, so they run after the hotkey message
  Pump();
  SetCommandObserverForTesting(nullptr);
  Settings.Hotkeys.Bindings.clear();
  EXPECT_EQ(got, (std::vector<std::pair<int, LPARAM>>{{201, 0}, {202, 0}, {203, 0}, {204, 0}, {204, 0}}));
}

TEST_F(HubTest, VideoKeysAndMouseActOnlyWithAVideo) {
  static std::vector<int>* commands = nullptr;
  std::vector<int> got;
  commands = &got;
  SetCommandObserverForTesting([](int id, LPARAM) {
    commands->push_back(id);
    return true;
  });
  EXPECT_EQ(MainWndProc(WM_KEYDOWN, VK_F11, 0), kDefaultHandling);
  EXPECT_EQ(MainWndProc(WM_KEYDOWN, VK_ESCAPE, 0), kDefaultHandling);
  EXPECT_EQ(MainWndProc(WM_LBUTTONDBLCLK, 0, 0), kDefaultHandling);
  EXPECT_EQ(MainWndProc(WM_RBUTTONUP, 0, 0), kDefaultHandling);
  MainWndProc(WM_MOUSEMOVE, 0, 0);
  Pump();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(g_events.empty());
  EXPECT_TRUE(g_timers_set.empty());

  PlayerState.video_shown = true;
  EXPECT_EQ(MainWndProc(WM_KEYDOWN, VK_F11, 0), 0);
  EXPECT_EQ(MainWndProc(WM_KEYDOWN, VK_ESCAPE, 0), kDefaultHandling);  // not fullscreen yet
  EXPECT_EQ(MainWndProc(WM_LBUTTONDBLCLK, 0, 0), 0);
  EXPECT_EQ(MainWndProc(WM_RBUTTONUP, 0, 0), 0);
  PlayerState.fullscreen = true;
  EXPECT_EQ(MainWndProc(WM_KEYDOWN, VK_ESCAPE, 0), 0);
  Pump();
  EXPECT_EQ(got, (std::vector<int>{1200, 1200, 1200}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"popup"}));

  // Fullscreen: the cursor hides 3 s after the last move and shows on the next.
  g_events.clear();
  MainWndProc(WM_TIMER, TIMER_HIDE_CURSOR, 0);
  MainWndProc(WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(g_timers_set.back(), (std::pair<unsigned, unsigned>{TIMER_HIDE_CURSOR, 3000}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"kill 410", "cursor hidden", "cursor shown"}));
  SetCommandObserverForTesting(nullptr);
}

TEST_F(HubTest, PasteReplacesThePlaylistPlaysTheFirstAndSpeaksTheCount) {
  const std::string media = testenv::MakeTempDir("media");
  WriteWav(media + "/a.wav");
  WriteWav(media + "/b.wav");
  PlayerState.current_index = 3;
  Playlist = {L"/old.wav"};
  g_clipboard.files = {Utf8ToWide(media + "/a.wav"), Utf8ToWide(media + "/b.wav")};
  const std::uint64_t generation = PlaylistGeneration();
  Command(IDM_FILE_PASTE);
  EXPECT_EQ(PlaylistGeneration(), generation + 1);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(media + "/a.wav"), Utf8ToWide(media + "/b.wav")}));
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_NE(PlayerState.output_stream, 0u);
  g_clipboard.files = {Utf8ToWide(media + "/b.wav")};
  Command(IDM_FILE_PASTE);
  EXPECT_EQ(Playlist.size(), 1u);
  g_clipboard = {};
  Command(IDM_FILE_PASTE);
  EXPECT_EQ(Playlist.size(), 1u);  // an empty clipboard leaves the list alone
  EXPECT_EQ(PlaylistGeneration(), generation + 2);
  g_clipboard_throws = true;
  Command(IDM_FILE_PASTE);
  EXPECT_EQ(Spoken(), "! 2 items pasted\n! Pasted 1 item\n! No media in clipboard\n! No media in clipboard\n");
  EXPECT_TRUE(g_events.empty());  // no error box
}

TEST_F(HubTest, NextFromTheEndOfATrackWithLParamOneSelectsWithoutPlaying) {
  const std::string media = testenv::MakeTempDir("next");
  for (const char* name : {"/1.wav", "/2.wav", "/3.wav"}) WriteWav(media + name);
  Playlist = {Utf8ToWide(media + "/1.wav"), Utf8ToWide(media + "/2.wav"), Utf8ToWide(media + "/3.wav")};
  Command(IDM_PLAYBACK_PLAY);  // nothing current yet: the first entry
  Command(IDM_PLAYBACK_NEXT, 1);
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_NE(BASS_ChannelIsActive(PlayerState.output_stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  Command(IDM_PLAYBACK_NEXT, 0);
  EXPECT_EQ(PlayerState.current_index, 2);
  EXPECT_EQ(BASS_ChannelIsActive(PlayerState.output_stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

// The position refresh runs only while something plays in a shown window:
// none at creation, set at play, killed at pause, hide and stop, set again
// at resume and show.
TEST_F(HubTest, ThePositionRefreshRunsOnlyWhileSomethingPlays) {
  const std::string media = testenv::MakeTempDir("refresh");
  WriteWav(media + "/a.wav");
  ASSERT_EQ(MainWndProc(WM_CREATE, 0, 0), 0);
  Pump();
  auto refresh_set = [] {
    return std::count(g_timers_set.begin(), g_timers_set.end(), std::pair<unsigned, unsigned>{TIMER_STATUS_REFRESH, 250});
  };
  auto refresh_killed = [] { return std::count(g_events.begin(), g_events.end(), "kill " + std::to_string(TIMER_STATUS_REFRESH)); };
  EXPECT_EQ(refresh_set(), 0);
  Playlist = {Utf8ToWide(media + "/a.wav")};
  Command(IDM_PLAYBACK_PLAY);
  ASSERT_EQ(BASS_ChannelIsActive(PlayerState.output_stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  EXPECT_EQ(refresh_set(), 1);
  Command(IDM_PLAYBACK_PAUSE);
  EXPECT_EQ(refresh_killed(), 1);
  Command(IDM_PLAYBACK_PLAY);
  EXPECT_EQ(refresh_set(), 2);
  // Hidden, nobody reads it: it stops, and starts again once shown; a pause
  // meanwhile leaves it off when the window comes back.
  MainWndProc(WM_SHOWWINDOW, 0, 0);
  EXPECT_EQ(refresh_killed(), 2);
  MainWndProc(WM_SHOWWINDOW, 1, 0);
  EXPECT_EQ(refresh_set(), 3);
  MainWndProc(WM_SHOWWINDOW, 0, 0);
  Command(IDM_PLAYBACK_PAUSE);
  MainWndProc(WM_SHOWWINDOW, 1, 0);
  EXPECT_EQ(refresh_set(), 3);
  Command(IDM_PLAYBACK_PLAY);
  EXPECT_EQ(refresh_set(), 4);
  Command(IDM_PLAYBACK_STOP);
  EXPECT_EQ(refresh_killed(), 4);
  MainWndProc(WM_DESTROY, 0, 0);
}

// Closing the window while recording ends the file and says so, as every
// other end of a recording does.
TEST_F(HubTest, ClosingWhileRecordingSaysRecordingStopped) {
  const std::string media = testenv::MakeTempDir("rec");
  WriteWav(media + "/a.wav");
  Settings.Recording.Path = Utf8ToWide(media + "/out");
  Playlist = {Utf8ToWide(media + "/a.wav")};
  Command(IDM_PLAYBACK_PLAY);
  Command(IDM_RECORD_TOGGLE);
  ASSERT_TRUE(PlayerState.recording);
  MainWndProc(WM_CLOSE, 0, 0);
  EXPECT_FALSE(PlayerState.recording);
  EXPECT_EQ(Spoken(), "! Recording started\n! Recording stopped\n");
}

TEST_F(HubTest, MissingDocumentsShowTheirWarnings) {
  Command(IDM_HELP_README);
  Command(IDM_HELP_MANUAL);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{
                "box Readme: Could not open readme.txt. Make sure the docs folder is present alongside Tallowbrine.exe.",
                "box Manual: Could not open the manual. Make sure the docs folder is present alongside "
                "Tallowbrine.exe."}));
  EXPECT_EQ(WideToUtf8(ManualPath()), dir_ + "/docs/manual_en.html");
  EXPECT_EQ(WideToUtf8(ReadmePath()), dir_ + "/docs/readme.txt");
}

std::vector<std::pair<std::wstring, std::wstring>> g_viewed;

TEST_F(HubTest, TheReadmeShowsInTheTextViewerAndTheManualGoesOnlyToAProgramWithAWindow) {
  testenv::Run("mkdir -p '" + dir_ + "/docs'");
  testenv::WriteFile(dir_ + "/docs/manual_en.html", "<html><head><title>x</title></head><h1>Manual</h1><p>Text</p>");
  testenv::WriteFile(dir_ + "/docs/readme.txt", "\xEF\xBB\xBFTallowbrine\nCaf\xC3\xA9\n");
  g_viewed.clear();
  SetTextViewerWindow([](const std::wstring& caption, const std::wstring& text) { g_viewed.emplace_back(caption, text); });
  const std::string bin = testenv::MakeTempDir("bin");
  // A stand-in xdg-open that notes its process id and arguments (the note
  // whole once it exists) and exits with the code it is told; a stand-in
  // xdg-mime that names the handler it is told.
  testenv::WriteFile(bin + "/xdg-open",
                     "#!/bin/sh\nprintf '%s' $$ > \"$TB_OPENED.pid\"\n"
                     "printf '%s|' \"$@\" > \"$TB_OPENED.new\" && mv \"$TB_OPENED.new\" \"$TB_OPENED\"\nexit $TB_OPEN_EXIT\n");
  testenv::WriteFile(bin + "/xdg-mime", "#!/bin/sh\n[ \"$*\" = 'query default text/html' ] && echo \"$TB_HANDLER\"\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  chmod((bin + "/xdg-mime").c_str(), 0755);
  testenv::ScopedEnv path("PATH", (bin + ":" + std::getenv("PATH")).c_str());
  const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  testenv::Run("mkdir -p '" + apps + "'");
  testenv::WriteFile(apps + "/browser.desktop", "[Desktop Entry]\nType=Application\nExec=browser %u\n");
  testenv::WriteFile(apps + "/lynx.desktop", "[Desktop Entry]\nType=Application\nExec=lynx %u\nTerminal=true\n");
  const std::string opened = dir_ + "/opened";
  testenv::ScopedEnv note("TB_OPENED", opened.c_str());

  Command(IDM_HELP_README);
  ASSERT_EQ(g_viewed.size(), 1u);
  EXPECT_EQ(g_viewed[0].first, L"Readme");
  EXPECT_EQ(g_viewed[0].second, L"Tallowbrine\nCaf\u00e9\n");  // no byte-order mark
  g_viewed.clear();
  {
    testenv::ScopedEnv handler("TB_HANDLER", "browser.desktop");
    testenv::ScopedEnv code("TB_OPEN_EXIT", "0");
    Command(IDM_HELP_MANUAL);
    EXPECT_EQ(Spoken(), "! Opening the manual\n");  // at once, before any program answers
    ASSERT_TRUE(WaitForFile(opened));
    EXPECT_EQ(testenv::ReadFile(opened), dir_ + "/docs/manual_en.html|");  // one argument, no shell between
    // Once the opener has collected its child, it has decided whether to
    // report; the next case's showing is then the marker after that decision.
    const pid_t child = static_cast<pid_t>(std::stol(testenv::ReadFile(opened + ".pid")));
    ASSERT_TRUE(PumpUntil([child] { return kill(child, 0) != 0 && errno == ESRCH; }));
  }
  std::remove(opened.c_str());
  // A terminal browser, no handler at all, or a handler that fails: the
  // manual shows in our own viewer as text, and xdg-open is not asked twice.
  const struct {
    const char* handler;
    const char* exit;
    bool opens;
  } cases[] = {{"browser.desktop", "4", true}, {"lynx.desktop", "0", false}, {"", "0", false},
               {"gone.desktop", "0", false}};
  for (const auto& c : cases) {
    testenv::ScopedEnv handler("TB_HANDLER", c.handler);
    testenv::ScopedEnv code("TB_OPEN_EXIT", c.exit);
    Command(IDM_HELP_MANUAL);
    ASSERT_TRUE(PumpUntil([] { return !g_viewed.empty(); })) << c.handler;
    EXPECT_EQ(g_viewed[0].first, L"Manual");
    EXPECT_EQ(g_viewed[0].second, L"Manual\n\nText\n");
    EXPECT_EQ(access(opened.c_str(), F_OK) == 0, c.opens) << c.handler;
    std::remove(opened.c_str());
    g_viewed.clear();
  }
  EXPECT_TRUE(g_events.empty());  // no warning box on any of these roads
  SetTextViewerWindow(nullptr);
}

TEST_F(HubTest, UnknownCommandsDoNothing) {
  for (int id : std::vector<int>{0, 999, 4999, 6010, 7201, 65535}) Command(id);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(Spoken(), "");
}

// --- receiving a hand-off -------------------------------------------------------

std::unique_ptr<MessagePayload> Record(std::uint32_t kind, const std::string& bytes) {
  auto p = std::make_unique<CopyDataPayload>();
  p->dwData = kind;
  p->data = bytes;
  return p;
}

class HandoffHubTest : public HubTest {
 public:  // the fake box below hands files over from inside its loop
  void SetUp() override {
    HubTest::SetUp();
    ResetHandoffStateForTesting();
    media_ = testenv::MakeTempDir("files");
    a_ = media_ + "/a.wav";
    b_ = media_ + "/b.wav";
    WriteWav(a_);
    WriteWav(b_);
  }
  // One record, then its read on the worker: the timer is armed (or the
  // entries joined) once it is back.
  void Send(std::uint32_t kind, const std::string& path) {
    const std::size_t armed = g_timers_set.size(), listed = Playlist.size();
    PostMainMessage(WM_COPYDATA, 0, Record(kind, path + std::string(1, '\0')));
    EXPECT_TRUE(PumpUntil([&] { return g_timers_set.size() > armed || Playlist.size() > listed; }));
  }
  std::string media_, a_, b_;
};

TEST_F(HandoffHubTest, ABurstBecomesOnePlaylistPlayedFromTheFirstWhenTheTimerFires) {
  Playlist = {L"/playing.wav"};
  PlayerState.current_index = 0;
  Send(1, a_);
  Send(2, b_);
  EXPECT_EQ(g_timers_set, (std::vector<std::pair<unsigned, unsigned>>{{401, 300}, {401, 300}}));
  EXPECT_EQ(Playlist.size(), 1u);  // nothing changes until the timer
  const std::uint64_t generation = PlaylistGeneration();
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(PlaylistGeneration(), generation + 1);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a_), Utf8ToWide(b_)}));
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_TRUE(PendingOpenFiles().empty());
  EXPECT_EQ(g_events, (std::vector<std::string>{"kill 401", "front"}));
  // A second tick with nothing pending changes nothing.
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist.size(), 2u);
}

TEST_F(HandoffHubTest, DisableBatchDelayArmsTheTimerAtZero) {
  Settings.Advanced.DisableBatchDelay = true;
  Settings.Playback.BringToFront = false;
  Send(1, a_);
  EXPECT_EQ(g_timers_set, (std::vector<std::pair<unsigned, unsigned>>{{401, 0}}));
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a_)}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"kill 401"}));
}

TEST_F(HandoffHubTest, WhileStartingWithItsOwnFilesRecordsAreAppended) {
  ParseCommandLineFiles({a_});
  NoteCreationTick();
  Send(1, b_);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a_), Utf8ToWide(b_)}));
  EXPECT_TRUE(g_timers_set.empty());
}

TEST_F(HandoffHubTest, ARestoredPlaylistDoesNotSwallowAFileOpenedAtStart) {
  Playlist = {L"/restored.wav"};  // from the last session, not from the command line
  NoteCreationTick();
  Send(1, a_);
  EXPECT_EQ(Playlist.size(), 1u);
  EXPECT_EQ(PendingOpenFiles().size(), 1u);
}

TEST_F(HandoffHubTest, MalformedRecordsAreIgnoredAndAnswered) {
  struct Case {
    const char* what;
    std::uint32_t kind;
    std::string bytes;
  };
  const Case cases[] = {
      {"no NUL", 1, a_},
      {"kind 4", 4, a_ + std::string(1, '\0')},
      {"kind 0", 0, a_ + std::string(1, '\0')},
      {"missing path", 1, media_ + "/missing.wav" + std::string(1, '\0')},
      {"empty", 1, std::string(1, '\0')},
      {"no bytes", 2, ""},
      // Senders make paths absolute: a relative one is refused even when it
      // names a file from this process's folder.
      {"relative", 1, a_.substr(a_.rfind('/') + 1) + std::string(1, '\0')},
  };
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(media_.c_str()), 0);
  for (const Case& c : cases) {
    auto payload = Record(c.kind, c.bytes);
    EXPECT_EQ(MainWndProc(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(payload.get())), 1) << c.what;
  }
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
  EXPECT_EQ(MainWndProc(WM_COPYDATA, 0, 0), 1);
  EXPECT_TRUE(PendingOpenFiles().empty());
  EXPECT_TRUE(g_timers_set.empty());
  Pump();
  EXPECT_TRUE(PendingOpenFiles().empty());
  // Text after the first NUL is not part of the path.
  Send(1, a_ + std::string(1, '\0') + "junk");
  EXPECT_EQ(PendingOpenFiles(), (std::vector<std::wstring>{Utf8ToWide(a_)}));
}

TEST_F(HandoffHubTest, PlaylistFilesContributeTheirEntries) {
  const std::string m3u = media_ + "/list.m3u";
  testenv::WriteFile(m3u, "#EXTM3U\na.wav\nb.wav\n");
  ParseCommandLineFiles({m3u});
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a_), Utf8ToWide(b_)}));
  EXPECT_TRUE(CommandLineFilledPlaylist());
}

testenv::Gate* g_read_gate = nullptr;

// A long playlist on the command line is read off the window's thread: keys
// are answered meanwhile, and its entries play once they are all in.
TEST_F(HandoffHubTest, TheCommandLineIsReadOnAWorkerWhileKeysAreAnswered) {
  const std::string m3u = media_ + "/long.m3u";
  std::string lines = "#EXTM3U\na.wav\n";
  for (int i = 1; i < 100000; ++i) lines += "b.wav\n";
  testenv::WriteFile(m3u, lines);
  testenv::Gate gate;
  g_read_gate = &gate;
  SetPathReadHookForTesting([] { g_read_gate->Wait(); });
  SetCommandLineFiles({m3u});
  ASSERT_TRUE(HasCommandLineFiles());
  MainWndProc(MSG_COMMAND_LINE_READ, 0, 0);
  Command(IDM_PLAYBACK_SHUFFLE);
  EXPECT_EQ(Spoken(), "! Shuffle on\n");
  EXPECT_TRUE(Playlist.empty());
  gate.Open();
  EXPECT_TRUE(PumpUntil([] { return Playlist.size() == 100000u && PlayerState.output_stream != 0; }));
  EXPECT_EQ(Playlist.front(), Utf8ToWide(a_));
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_TRUE(CommandLineFilledPlaylist());
  EXPECT_FALSE(HasCommandLineFiles());
}

// The last session's playlist of 100 000 entries is read off the window's
// thread as the command line's is: the first key is answered before the
// list is in, and then it comes back whole, playing where it was.
TEST_F(HandoffHubTest, ARememberedPlaylistIsReadOnAWorkerAndComesBackWholeWhereItWas) {
  Settings.Playback.RememberState = true;
  constexpr int kCount = 100000, kCurrent = 54321;
  std::string ini = "[State]\nTrackCount=" + std::to_string(kCount) + "\nCurrentTrack=" + std::to_string(kCurrent) +
                    "\nLastFile=" + a_ + "\nLastPosition=2.50\n[Playlist]\n";
  for (int i = 0; i < kCount; ++i) ini += "Track" + std::to_string(i) + "=" + (i == kCurrent ? a_ : b_) + "\n";
  testenv::WriteFile(GetIniPath(), ini);
  testenv::Gate gate;
  g_read_gate = &gate;
  SetPlaybackStateReadHookForTesting([] { g_read_gate->Wait(); });
  const std::uint64_t seeks = SeekCount();
  MainWndProc(MSG_START_FIRST_ITEM, 1, 0);
  Command(IDM_PLAYBACK_SHUFFLE);
  EXPECT_EQ(Spoken(), "! Shuffle on\n");
  EXPECT_TRUE(Playlist.empty());
  gate.Open();
  EXPECT_TRUE(PumpUntil([] { return Playlist.size() == static_cast<std::size_t>(kCount) && PlayerState.output_stream != 0; }));
  SetPlaybackStateReadHookForTesting(nullptr);
  EXPECT_EQ(PlayerState.current_index, kCurrent);
  EXPECT_EQ(Playlist[kCurrent], Utf8ToWide(a_));
  EXPECT_EQ(Playlist.front(), Utf8ToWide(b_));
  EXPECT_EQ(Playlist.back(), Utf8ToWide(b_));
  EXPECT_EQ(SeekCount(), seeks + 1);
  EXPECT_GE(GetPlaybackPosition(), 2.4);
}

// A long playlist handed over by a second start is read off the window's
// thread too; a file handed over meanwhile waits for it and comes after its
// entries, and the batch timer does not open half a batch.
TEST_F(HandoffHubTest, AHandedOverPlaylistIsReadOnAWorkerAndKeepsTheRecordsInOrder) {
  const std::string m3u = media_ + "/long.m3u";
  std::string lines = "#EXTM3U\nb.wav\n";
  for (int i = 1; i < 100000; ++i) lines += "a.wav\n";
  testenv::WriteFile(m3u, lines);
  testenv::Gate gate;
  g_read_gate = &gate;
  SetPathReadHookForTesting([] { g_read_gate->Wait(); });
  PostMainMessage(WM_COPYDATA, 0, Record(1, m3u + std::string(1, '\0')));
  PostMainMessage(WM_COPYDATA, 0, Record(2, b_ + std::string(1, '\0')));
  Pump();
  Command(IDM_PLAYBACK_SHUFFLE);
  EXPECT_EQ(Spoken(), "! Shuffle on\n");
  EXPECT_TRUE(PendingOpenFiles().empty());
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);  // a tick from an earlier burst
  EXPECT_TRUE(Playlist.empty());
  gate.Open();
  EXPECT_TRUE(PumpUntil([] { return PendingOpenFiles().size() == 100001u; }));
  EXPECT_EQ(PendingOpenFiles().front(), Utf8ToWide(b_));
  EXPECT_EQ(PendingOpenFiles()[1], Utf8ToWide(a_));
  EXPECT_EQ(PendingOpenFiles().back(), Utf8ToWide(b_));
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist.size(), 100001u);
  EXPECT_EQ(PlayerState.current_index, 0);
}

bool g_tray_hidden = false;

// A second start without files: the window comes back from the tray and is
// raised and focused, whatever BringToFront says, and nothing is opened.
TEST_F(HandoffHubTest, AShowRecordBringsTheHiddenWindowBackAndOpensNothing) {
  Settings.Playback.BringToFront = false;
  g_tray_hidden = true;
  TrayShell tray;
  tray.windowShown = [] { return !g_tray_hidden; };
  tray.showWindow = [] {
    g_tray_hidden = false;
    g_events.push_back("show");
  };
  SetTrayShell(tray);
  PostMainMessage(WM_COPYDATA, 0, Record(kHandoffShowWindow, std::string(1, '\0')));
  Pump();
  SetTrayShell(TrayShell{});
  EXPECT_EQ(g_events, (std::vector<std::string>{"show", "front"}));
  EXPECT_TRUE(g_timers_set.empty());
  EXPECT_TRUE(PendingOpenFiles().empty());
}

HandoffHubTest* g_box_test = nullptr;
bool g_box_open = false;

// Three files handed over while a box is open (its loop delivers the records
// and runs the batch timer): none is opened under the box, and all three are
// the playlist, in order, once it is closed.
TEST_F(HandoffHubTest, FilesHandedOverWhileABoxIsOpenAreOpenedInOrderWhenItCloses) {
  const std::string c = media_ + "/c.wav";
  WriteWav(c);
  Playlist = {L"/playing.wav"};
  g_box_test = this;
  ShellOps ops = GetShellOps();
  ops.modalOpen = [] { return g_box_open; };
  ops.messageBox = [](const std::wstring&, const std::wstring&, MessageIcon, bool) {
    g_box_open = true;
    HandoffHubTest& t = *g_box_test;
    t.Send(1, t.a_);
    t.Send(2, t.b_);
    t.Send(2, t.media_ + "/c.wav");
    MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
    EXPECT_EQ(Playlist, std::vector<std::wstring>{L"/playing.wav"});
    g_box_open = false;
    OnModalLoopEnded();  // as the window's watch calls it
    return 1;
  };
  SetShellOps(ops);
  g_timers_set.clear();
  ShowMessage(L"A box", MessageIcon::Information);
  EXPECT_EQ(Playlist, std::vector<std::wstring>{L"/playing.wav"});  // opened from the loop, not under the caller
  ASSERT_FALSE(g_timers_set.empty());
  EXPECT_EQ(g_timers_set.back(), (std::pair<unsigned, unsigned>{TIMER_OPEN_BATCH, 0}));
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(a_), Utf8ToWide(b_), Utf8ToWide(c)}));
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_NE(PlayerState.output_stream, 0u);
}

// What goes wrong when files and URLs come from outside is said where the
// user can act on it, in the program's own words, and the log keeps every
// failure with its cause, the silent ones of a playlist too.
TEST_F(HandoffHubTest, FailedOpensFromOutsideAreShownAndLoggedWithTheirCause) {
  const std::string logs = testenv::MakeTempDir("logs");
  InitLogger(Utf8ToWide(logs));
  const std::string logFile = WideToUtf8(GetLogFilePath());
  std::string wav;
  {
    WriteWav(media_ + "/served.wav");
    wav = testenv::ReadFile(media_ + "/served.wav");
  }
  testhttp::HttpServer server;
  server.Handle("/tone.wav", testhttp::Respond(200, wav, {"Content-Type: audio/wav"}));
  ASSERT_TRUE(server.Start());
  std::string closed;
  {
    testhttp::HttpServer gone;
    ASSERT_TRUE(gone.Start());
    closed = gone.Url("/stream.mp3");
  }  // nothing listens there any more
  testenv::WriteFile(media_ + "/bad.mp3", "not audio");
  testenv::WriteFile(media_ + "/skips.m3u", "missing.wav\na.wav\n");
  testenv::WriteFile(media_ + "/empty.m3u", "#EXTM3U\n");
  const std::string tone = server.Url("/tone.wav");

  // Hands `item` over as a second start does and lets the batch open it.
  auto handOver = [this](const std::string& item) {
    Send(1, item);
    MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  };
  // As a first start with these arguments does.
  auto start = [](std::vector<std::string> args) {
    std::vector<char*> argv = {const_cast<char*>("tallowbrine")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SetCommandLineFiles(ExistingArguments(static_cast<int>(argv.size()) - 1, argv.data()));
    MainWndProc(MSG_COMMAND_LINE_READ, 0, 0);
    EXPECT_TRUE(PumpUntil([] { return !HasCommandLineFiles() && !Playlist.empty(); }));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string box;             // the box shown, "" for none
    std::string log;             // a line the log gains
    std::vector<std::wstring> playlist;
    int playing;                 // the entry that plays, -1 for none
    std::string said = "";       // a line the speech gains
  };
  const std::string m = media_;
  const Case cases[] = {
      {"an unreachable audio URL handed over", [&] { handOver(closed); },
       "box Tallowbrine: " + WideToUtf8(UrlOpenErrorText(Utf8ToWide(closed), BASS_ERROR_FILEOPEN)),
       "[OPEN] Cannot play URL \"" + closed + "\": Could not connect to URL. (code 2)", {Utf8ToWide(closed)}, -1},
      {"a URL handed over", [&] { handOver(tone); }, "", "", {Utf8ToWide(tone)}, 0},
      {"a URL on the command line, beside a missing file", [&] { start({tone, m + "/missing.wav"}); }, "",
       "[INIT] Command line: \"" + m + "/missing.wav\" is not opened: no such file or folder", {Utf8ToWide(tone)}, 0},
      {"a refused URL handed over", [&] { handOver("ftp://127.0.0.1/a.mp3"); },
       "box Tallowbrine: Only http:// and https:// URLs are supported.",
       "[OPEN] Refused URL \"ftp://127.0.0.1/a.mp3\": only http:// and https:// URLs are supported",
       {L"ftp://127.0.0.1/a.mp3"}, -1},
      {"a file that is no audio", [&] { handOver(m + "/bad.mp3"); },
       "box Tallowbrine: " + WideToUtf8(FileOpenErrorText(Utf8ToWide(m + "/bad.mp3"), BASS_ERROR_FILEFORM)),
       "[OPEN] Cannot play file \"" + m + "/bad.mp3\": Unsupported file format. (code 41)",
       {Utf8ToWide(m + "/bad.mp3")}, -1},
      {"a playlist entry skipped", [&] { handOver(m + "/skips.m3u"); }, "",
       "[OPEN] Cannot play file \"" + m + "/missing.wav\": Could not open the file. (code 2) (not shown: the "
       "playlist goes on)\r\n",
       {Utf8ToWide(m + "/missing.wav"), Utf8ToWide(a_)}, 1},
      {"the skip itself", [&] { handOver(m + "/skips.m3u"); }, "",
       "[OPEN] Playlist entry 1 of 2 skipped; entry 2 is tried next", {Utf8ToWide(m + "/missing.wav"), Utf8ToWide(a_)}, 1},
      {"a playlist file without entries", [&] { Send(1, m + "/empty.m3u"); }, "",
       "[OPEN] The playlist file \"" + m + "/empty.m3u\" gave no entries: it names no entry that can be opened", {}, -1,
       "No audio files found\n"},
      {"a handed-over file that is gone", [&] {
         PostMainMessage(WM_COPYDATA, 0, Record(1, m + "/gone.wav" + std::string(1, '\0')));
         Pump();
       },
       "", "[OPEN] A file handed over is not opened: \"" + m + "/gone.wav\": no such file or folder", {}, -1},
  };
  for (const Case& c : cases) {
    Stop();
    Playlist.clear();
    PlayerState.current_index = -1;
    ResetHandoffStateForTesting();
    g_events.clear();
    const std::size_t logged = testenv::ReadFile(logFile).size();
    c.act();
    EXPECT_TRUE(PumpUntil([] { return !OpenPending(); })) << c.what;
    if (c.playing >= 0) {
      EXPECT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; })) << c.what;
    }
    const std::string added = testenv::ReadFile(logFile).substr(logged);
    std::vector<std::string> boxes;
    for (const std::string& e : g_events)
      if (e.rfind("box ", 0) == 0) boxes.push_back(e);
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.what;
    if (!c.log.empty()) {
      EXPECT_NE(added.find(c.log), std::string::npos) << c.what << "\n" << added;
    }
    EXPECT_EQ(Playlist, c.playlist) << c.what;
    EXPECT_EQ(c.playing >= 0 ? PlayerState.current_index : -1, c.playing) << c.what;
    if (!c.said.empty()) {
      EXPECT_TRUE(PumpUntil([&] { return Spoken().find(c.said) != std::string::npos; })) << c.what;
    }
  }
  // An audio URL is never said to be a video.
  EXPECT_EQ(Spoken().find("video"), std::string::npos) << Spoken();
  Stop();
  ShutdownLogger();
}

TEST(CommandLine, RelativeArgumentsBecomeAbsolute) {
  EXPECT_EQ(MakeAbsolutePath("a.mp3", "/home/u"), "/home/u/a.mp3");
  EXPECT_EQ(MakeAbsolutePath("sub/a.mp3", "/"), "/sub/a.mp3");
  EXPECT_EQ(MakeAbsolutePath("/x/a.mp3", "/home/u"), "/x/a.mp3");
  EXPECT_EQ(MakeAbsolutePath("", "/home/u"), "");
  const std::string dir = testenv::MakeTempDir("args");
  testenv::WriteFile(dir + "/a b.mp3", "x");
  char prog[] = "tallowbrine";
  std::string abs = dir + "/a b.mp3";
  std::string missing = dir + "/none.mp3";
  char display[] = "--display";
  std::string latin1 = dir + "/caf\xe9.mp3";
  testenv::WriteFile(latin1, "x");
  char displayName[] = ":9";
  char* argv[] = {prog, abs.data(), missing.data(), display, displayName, latin1.data(), nullptr};
  // A name that is not UTF-8 is taken as its bytes.
  EXPECT_EQ(ExistingArguments(6, argv), (std::vector<std::string>{abs, latin1}));
  // The toolkit sees only its display option: it would drop the Latin-1 name with a box of its own.
  EXPECT_EQ(ToolkitArguments(6, argv), (std::vector<char*>{prog, display, displayName, nullptr}));
}

}  // namespace
