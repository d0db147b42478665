// Memory over time: the program itself (its main window, hub, player and
// dialogs, started as app/main.cpp starts them, here in this process with
// its folders in a sandbox) on a device that plays as the no-sound device
// does, in its unpaced mode, so an hour of audio takes seconds. Resident
// memory is read from /proc, settled as the shell benchmark settles it (four
// readings 250 ms apart within 1 %) with the toolkit's events running in
// between:
// - an endless 128 kbps MP3 radio stream with ICY titles (a new one every
//   30 s) served on 127.0.0.1 by the benchmark, for one hour of stream
//   time: resident at start (before it opens), settled (once it plays) and
//   after the hour (goal: after within 5 % of settled);
// - 100 tracks made with ffmpeg (MP3, FLAC, Ogg Vorbis and AAC, 20 s each)
//   opened as the Open dialog opens them and played to their ends one after
//   another by the playlist: resident at start, settled (paused at the 11th,
//   after ten have played) and after the 100th ended (goal: after within 5 %
//   of settled);
// - every dialog the main window opens (and the dialogs that Options,
//   the Scheduler, Internet Radio, Podcasts and the Playlist Manager open
//   from a button), each opened by its command and closed as Escape closes
//   it, 50 times in a row: resident after the first open and close and
//   after the 50th (goal: at most 1 MB more; a dialog of seven controls
//   left behind at each open shows as 7 MB).
// The benchmark's own loopback server runs in the same process; its memory
// does not change while it serves. Being the display's first toolkit client,
// the process also holds the software GL renderer GTK probes with (about
// 48 MB, which a desktop session's first client pays): the figures are
// larger than the shell benchmark's, their changes are what is measured.
// Run under a display, for example:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- build/bench/bench_memory
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/log.h"
#include "library/playlist_manager.h"
#include "library/scheduler_dialogs_ui.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "bench/proc_reading.h"
#include "bench/program_sandbox.h"
#include "bench/window_bench_ui.h"
#include "core/command_ids.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/profile.h"
#include "player/audio_engine.h"
#include "player/transport.h"
#include "settings/hotkeys.h"
#include "settings/open_commands.h"
#include "settings/options.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "youtube/youtube_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The toolkit's events, idle handlers too, for `ms`: waiting for the next
// event rather than spinning, so the player's threads keep the cores.
void RunEventsFor(std::chrono::milliseconds ms) {
  const auto end = Clock::now() + ms;
  while (Clock::now() < end) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop->Pending()) loop->DispatchTimeout(5);
    benchui::RunPendingEvents(benchui::Idle::Run);
  }
}

// Events until `done`; false after `bound`.
template <typename Done>
bool RunEventsUntil(Done done, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > end) return false;
    RunEventsFor(std::chrono::milliseconds(5));
  }
  return true;
}

double ResidentNow() { return benchproc::ResidentMb(getpid()); }
double SettledResident() { return benchproc::SettledResidentMb({getpid()}, &RunEventsFor).front(); }

// ---- windows that open: closed as Escape closes them ----

// Every mapped top-level window but the main one.
std::vector<GtkWindow*> OpenWindows() {
  std::vector<GtkWindow*> open;
  GtkWidget* main = GetMainFrame() ? GetMainFrame()->GetHandle() : nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (GTK_WIDGET(window) == main || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) open.push_back(window);
  }
  g_list_free(all);
  return open;
}

// The one of them no other stands on (a box over its dialog).
GtkWindow* Topmost(const std::vector<GtkWindow*>& open) {
  for (GtkWindow* w : open) {
    const bool under = std::any_of(open.begin(), open.end(), [w](GtkWindow* o) { return gtk_window_get_transient_for(o) == w; });
    if (!under) return w;
  }
  return nullptr;
}

wxWindow* WxWindowOf(GtkWindow* window) {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w->GetHandle() == GTK_WIDGET(window)) return w;
  }
  return nullptr;
}

// Escape: GTK's own boxes and choosers get the answer Escape gives them; a
// wx dialog gets the key at its focused control (or itself), as a key press
// reaches it first.
void PressEscape(GtkWindow* window) {
  if (GTK_IS_DIALOG(window)) {
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    return;
  }
  wxWindow* dialog = WxWindowOf(window);
  if (!dialog) return;
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* target = focus && wxGetTopLevelParent(focus) == dialog ? focus : dialog;
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(target);
  key.SetId(target->GetId());
  target->HandleWindowEvent(key);
}

// A control's click, as its key or mnemonic gives it; from the dialog's own
// loop, as the window it opens has a modal loop of its own.
void PressButton(GtkWindow* window, int id) {
  wxWindow* dialog = WxWindowOf(window);
  if (!dialog) return;
  wxTheApp->CallAfter([dialog, id] {
    const bool open = std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), dialog) != wxTopLevelWindows.end();
    wxWindow* button = open ? dialog->FindWindow(id) : nullptr;
    if (!button) return;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  });
}

void NoteDrawn(GtkWidget* widget, cairo_t*, gpointer);

// Runs on a GLib timer, so it runs inside a dialog's own loop (and inside
// GTK's, for a box) as well: each window that opens is left open until it
// has been drawn, so its opening work has run; then `button` is pressed in
// the first one (when there is one to press), or Escape is pressed there.
// A window Escape leaves open is closed for it and named.
struct Closer {
  int button = 0;
  bool pressed = false;
  int closed = 0;
  std::vector<std::string> titles;        // of every window seen, in order
  std::vector<std::string> escapeFailed;  // windows Escape did not close
  std::set<GtkWidget*> drawn;
  GtkWindow* current = nullptr;
  int ticks = 0;
  int escapedAt = -1;
  int pressedAt = 0;

  void Reset(int pressFirst = 0) {
    button = pressFirst;
    pressed = false;
    closed = 0;
    titles.clear();
    escapeFailed.clear();
    drawn.clear();
    current = nullptr;
    ticks = 0;
    escapedAt = -1;
    pressedAt = 0;
  }

  void Tick() {
    GtkWindow* top = Topmost(OpenWindows());
    if (top != current) {
      if (current && escapedAt >= 0) ++closed;  // the one Escape was pressed in has gone
      current = top;
      ticks = 0;
      escapedAt = -1;
      if (top) {
        const char* title = gtk_window_get_title(top);
        titles.push_back(title ? title : "");
        g_signal_handlers_disconnect_by_func(top, reinterpret_cast<gpointer>(&NoteDrawn), nullptr);
        g_signal_connect_after(top, "draw", G_CALLBACK(&NoteDrawn), nullptr);
        gtk_widget_queue_draw(GTK_WIDGET(top));
      }
    }
    if (!top) return;
    ++ticks;
    // Drawn (2 s at most) and a few turns of its loop.
    if ((!drawn.count(GTK_WIDGET(top)) && ticks < 400) || ticks < 4) return;
    if (button && !pressed) {
      pressed = true;
      pressedAt = ticks;
      PressButton(top, button);
    } else if (button && titles.size() == 1 && ticks < pressedAt + 400) {
      return;  // the window the button opens is on its way
    } else if (escapedAt < 0) {
      PressEscape(top);
      escapedAt = ticks;
    } else if (ticks == escapedAt + 100) {
      // Escape did nothing for half a second: its close box.
      escapeFailed.push_back(titles.back());
      if (wxWindow* w = WxWindowOf(top)) w->Close(true);
      else gtk_window_close(top);
    }
  }
};

Closer g_closer;

void NoteDrawn(GtkWidget* widget, cairo_t*, gpointer) { g_closer.drawn.insert(widget); }

void StartCloser() {
  g_timeout_add(5, [](gpointer) -> gboolean {
    g_closer.Tick();
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

// ---- media ----

bool Ffmpeg(const std::string& arguments) {
  return std::system(("ffmpeg -nostdin -loglevel error -y " + arguments).c_str()) == 0;
}

// A tone under noise, so the codecs have real work.
const char* kSource = "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=%d' "
                      "-f lavfi -i 'anoisesrc=d=%d:a=0.1:r=44100' -filter_complex amix=inputs=2 -ac 2 ";

std::string Source(int seconds) {
  char text[256];
  std::snprintf(text, sizeof text, kSource, seconds, seconds);
  return text;
}

std::string MediaFolder() {
  static const std::string folder = [] {
    const std::string f = benchsandbox::ProgramEnvironment() + "/media";
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// ---- the endless stream ----

constexpr uint32_t kStreamBytesPerSecond = 16000;  // 128 kbps
constexpr int kSecondsPerTitle = 30;
constexpr double kStreamSeconds = 3600;

// A minute of 128 kbps CBR MP3 frames without tags, sent over and over: as
// a radio sends, a metadata block after every second of audio, a new title
// every 30 s, for as long as the player listens.
std::atomic<uint64_t> g_seconds_served{0};

testhttp::Handler EndlessRadio(std::shared_ptr<const std::string> audio) {
  return [audio](const testhttp::Request& request, testhttp::Connection& c) {
    testhttp::IcyStreamOptions head;
    head.metaint = kStreamBytesPerSecond;
    const bool withMeta = request.Header("Icy-MetaData") == "1";
    if (!c.Send(testhttp::IcyStreamHead(head, withMeta))) return;
    size_t at = 0;
    std::string piece;
    for (uint64_t second = 0; !c.Stopping(); ++second) {
      piece.clear();
      while (piece.size() < head.metaint) {
        const size_t n = std::min<size_t>(head.metaint - piece.size(), audio->size() - at);
        piece.append(*audio, at, n);
        at = (at + n) % audio->size();
      }
      if (withMeta) {
        const uint64_t song = second / kSecondsPerTitle;
        piece += testhttp::IcyBlock(second % kSecondsPerTitle == 0
                                        ? "StreamTitle='Artist " + std::to_string(song % 7) + " - Song " +
                                              std::to_string(song) + "';"
                                        : std::string());
      }
      if (!c.Send(piece)) return;
      ++g_seconds_served;
    }
  };
}

// The server, for the life of the process; "" when it could not start.
const std::string& StreamUrl() {
  static testhttp::HttpServer* server = nullptr;
  static const std::string url = [] {
    const std::string mp3 = MediaFolder() + "/radio.mp3";
    if (!Ffmpeg(Source(60) + "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 '" + mp3 + "'"))
      return std::string();
    auto audio = std::make_shared<const std::string>(ReadWhole(mp3));
    if (audio->empty()) return std::string();
    server = new testhttp::HttpServer;  // stopped at the end of main
    server->Handle("/live", EndlessRadio(audio));
    return server->Start() ? server->Url("/live") : std::string();
  }();
  return url;
}

// Windows nobody asked for (a failure box) while something plays.
bool NoWindowOpened(benchmark::State& state) {
  if (g_closer.titles.empty()) return true;
  state.SkipWithError(("a window opened: " + g_closer.titles.front()).c_str());
  return false;
}

void BM_StreamHour(benchmark::State& state) {
  const std::string& url = StreamUrl();
  if (url.empty()) {
    state.SkipWithError("no stream server (ffmpeg?)");
    return;
  }
  for (auto _ : state) {
    Stop();
    g_closer.Reset();
    const double start = SettledResident();
    const auto began = Clock::now();
    OpenChosenUrl(std::wstring(url.begin(), url.end()));
    if (!RunEventsUntil([] { return GetPlaybackPosition() > 1; }, std::chrono::seconds(30))) {
      state.SkipWithError("the stream did not play");
      return;
    }
    const double settled = SettledResident();
    // An hour of stream time; if it cannot go faster than real time, four
    // minutes of it.
    double peak = settled;
    RunEventsUntil(
        [&] {
          peak = std::max(peak, ResidentNow());
          return GetPlaybackPosition() >= kStreamSeconds;
        },
        std::chrono::seconds(240));
    const double after = ResidentNow();
    const double played = GetPlaybackPosition();
    const double wall = Since(began);
    Stop();
    // The titles went the whole way through the program: the newest in the
    // song history is the one sent last.
    const std::vector<SongHistoryEntry> history = Database::LoadSongHistory();
    const std::wstring newest = history.empty() ? std::wstring() : history.front().title;
    const size_t number = newest.rfind(L"Song ");
    if (!NoWindowOpened(state)) return;
    state.counters["stream_seconds"] = played;
    state.counters["seconds_served"] = static_cast<double>(g_seconds_served.load());
    state.counters["last_title_heard"] = number == std::wstring::npos ? -1 : std::stod(newest.substr(number + 5));
    state.counters["wall_seconds"] = wall;
    state.counters["times_real_time"] = played / wall;
    state.counters["resident_mb_start"] = start;
    state.counters["resident_mb_settled"] = settled;
    state.counters["resident_mb_after"] = after;
    state.counters["resident_mb_peak"] = peak;
    state.counters["after_to_settled"] = after / settled;
    state.counters["goal_after_to_settled_at_most"] = 1.05;
  }
}

// ---- a hundred tracks ----

constexpr int kTracks = 100;
constexpr int kTrackSeconds = 20;

// Four codecs, 25 tracks of each, every one with its own title tag; in the
// playlist the codecs take turns.
std::vector<std::wstring> MakeTracks() {
  struct Kind {
    const char* extension;
    const char* codec;
  };
  const Kind kinds[] = {{"mp3", "-c:a libmp3lame -b:a 192k"},
                        {"flac", "-c:a flac"},
                        {"ogg", "-c:a libvorbis -q:a 5"},
                        {"m4a", "-c:a aac -b:a 160k"}};
  const std::string folder = MediaFolder() + "/tracks";
  std::filesystem::create_directories(folder);
  std::vector<std::wstring> tracks(kTracks);
  int k = 0;
  for (const Kind& kind : kinds) {
    const std::string first = folder + "/source." + kind.extension;
    if (!Ffmpeg(Source(kTrackSeconds) + kind.codec + " '" + first + "'")) return {};
    // One run writes the 25 copies, each with its tags.
    std::string copies = "-i '" + first + "'";
    for (int i = k; i < kTracks; i += 4) {
      char name[64];
      std::snprintf(name, sizeof name, "/%03d.%s", i + 1, kind.extension);
      const std::string path = folder + name;
      copies += " -map 0 -c copy -metadata title='Track " + std::to_string(i + 1) +
                "' -metadata artist='Bench Artist' -metadata album='Bench Album' '" + path + "'";
      tracks[i] = std::wstring(path.begin(), path.end());
    }
    if (!Ffmpeg(copies)) return {};
    ++k;
  }
  return tracks;
}

void BM_HundredTracks(benchmark::State& state) {
  static const std::vector<std::wstring> tracks = MakeTracks();
  if (tracks.empty()) {
    state.SkipWithError("ffmpeg could not make the tracks");
    return;
  }
  for (auto _ : state) {
    Stop();
    g_closer.Reset();
    const double start = SettledResident();
    const auto began = Clock::now();
    OpenChosenFiles(tracks);
    std::set<int> played;
    const auto note = [&] {
      played.insert(PlayerState.current_index);
      return false;
    };
    // Ten played to their ends: paused where the 11th begins, and read.
    RunEventsUntil([&] { return note() || PlayerState.current_index >= 10; }, std::chrono::seconds(120));
    Pause();
    const int pausedAt = PlayerState.current_index;
    const double settled = SettledResident();
    Play();
    const bool ended = RunEventsUntil(
        [&] { return note() || (PlayerState.current_index == kTracks - 1 && !OutputAdvancing()); },
        std::chrono::seconds(240));
    const double wall = Since(began);
    const double after = SettledResident();
    if (!NoWindowOpened(state)) return;
    if (!ended) {
      state.SkipWithError("the playlist did not reach the end of its last track");
      return;
    }
    state.counters["tracks_played"] = static_cast<double>(played.size()) - (played.count(-1) ? 1 : 0);
    state.counters["paused_at_track"] = pausedAt + 1;
    state.counters["wall_seconds"] = wall;
    state.counters["resident_mb_start"] = start;
    state.counters["resident_mb_settled"] = settled;
    state.counters["resident_mb_after"] = after;
    state.counters["after_to_settled"] = after / settled;
    state.counters["goal_after_to_settled_at_most"] = 1.05;
  }
}

// ---- the dialogs ----

struct DialogCommand {
  const char* name;
  int command;
  int button = 0;  // pressed in the window the command opened, for the one it opens
};

// Each window a command of the main window opens.
const DialogCommand kDialogs[] = {
    {"Options", IDM_FILE_OPTIONS},
    {"Bookmarks", IDM_BOOKMARK_LIST},
    {"SongHistory", IDM_FILE_SONG_HISTORY},
    {"Scheduler", IDM_FILE_SCHEDULE},
    {"PlaylistManager", IDM_FILE_PLAYLIST},
    {"Podcasts", IDM_FILE_PODCASTS},
    {"InternetRadio", IDM_FILE_RADIO},
    {"YouTube", IDM_FILE_YOUTUBE},
    {"JumpToTime", IDM_PLAYBACK_JUMP_TO_TIME},
    {"OpenUrl", IDM_FILE_OPEN_URL},
    {"OpenFiles", IDM_FILE_OPEN},
    {"AddFolder", IDM_FILE_ADD_FOLDER},
    {"AddStreamToFavorites", IDM_FILE_ADD_STREAM_TO_FAVORITES},
    {"SaveEffectPreset", IDM_PRESET_SAVE_NEW},
    {"Readme", IDM_HELP_README},
    {"TagTitle", IDM_TAG_TITLE},
    {"LoadedPlugins", IDM_HELP_LOADED_PLUGINS},
    {"ClearYouTubeCache", IDM_HELP_CLEAR_YOUTUBE_CACHE},
    // The dialogs' own dialogs.
    {"Options/AddHotkey", IDM_FILE_OPTIONS, IDC_HOTKEY_ADD},
    {"Scheduler/AddEvent", IDM_FILE_SCHEDULE, IDC_SCHEDULE_ADD},
    {"InternetRadio/AddStation", IDM_FILE_RADIO, IDC_RADIO_ADD},
    {"Podcasts/AddUrl", IDM_FILE_PODCASTS, IDC_PODCAST_ADD_URL},
    {"PlaylistManager/Save", IDM_FILE_PLAYLIST, IDC_PLAYLIST_SAVE},
};

// The command, and events until the window it opened has been closed and
// nothing is open any more (a modeless one returns at once); the windows
// closed, 0 when none opened.
int OpenAndClose(const DialogCommand& dialog) {
  g_closer.Reset(dialog.button);
  MainWndProc(WM_COMMAND, static_cast<WPARAM>(dialog.command), 0);
  RunEventsUntil([] { return g_closer.closed > 0 && OpenWindows().empty(); }, std::chrono::seconds(10));
  RunEventsFor(std::chrono::milliseconds(10));  // deletes pending from the close
  return g_closer.closed;
}

constexpr int kOpens = 50;

// The stream is the current entry, stopped, as after listening to it: the
// favorites command has a stream to add, and nothing plays meanwhile.
bool StreamIsCurrentEntry() {
  const std::string& url = StreamUrl();
  if (url.empty()) return false;
  const std::wstring wide(url.begin(), url.end());
  if (PlayerState.current_index < 0 || Playlist[PlayerState.current_index] != wide) {
    OpenChosenUrl(wide);
    RunEventsUntil([] { return GetPlaybackPosition() > 0; }, std::chrono::seconds(30));
  }
  Stop();
  return PlayerState.current_index >= 0;
}

void BM_Dialog(benchmark::State& state, DialogCommand dialog) {
  if (!StreamIsCurrentEntry()) {
    state.SkipWithError("no stream server (ffmpeg?)");
    return;
  }
  for (auto _ : state) {
    std::vector<std::string> titles;
    int opened = 0;
    double first = 0;
    for (int i = 0; i < kOpens; ++i) {
      opened += OpenAndClose(dialog) == (dialog.button ? 2 : 1) ? 1 : 0;
      if (titles.empty()) titles = g_closer.titles;
      if (!g_closer.escapeFailed.empty()) {
        state.SkipWithError(("Escape did not close " + g_closer.escapeFailed.front()).c_str());
        return;
      }
      if (i == 0) first = SettledResident();
    }
    const double last = SettledResident();
    if (opened != kOpens) {
      state.SkipWithError(("opened " + std::to_string(opened) + " times of " + std::to_string(kOpens)).c_str());
      return;
    }
    // The first window again once the second has closed.
    const size_t expected = dialog.button ? 3 : 1;
    if (titles.size() != expected) {
      std::string all;
      for (const std::string& t : titles) all += " \"" + t + "\"";
      state.SkipWithError(("other windows opened:" + all).c_str());
      return;
    }
    state.SetLabel(dialog.button ? titles[0] + " / " + titles[1] : titles.front());
    state.counters["resident_mb_after_first"] = first;
    state.counters["resident_mb_after_50th"] = last;
    state.counters["growth_mb"] = last - first;
    state.counters["goal_growth_mb_at_most"] = 1;
  }
}

// ---- the program ----

// Started as app/main.cpp starts it, in a sandbox: the portable copy's
// folder is the program's (its settings, database and the readme beside
// it), the services at a closed port (the update check at start), and the
// sound on a no-sound device that runs unpaced.
bool StartProgram(int& argc, char** argv) {
  const std::string copy = benchsandbox::SandboxCopy(TB_PROGRAM);
  std::error_code error;
  std::filesystem::copy(TB_DOCS_DIR, std::filesystem::path(copy).parent_path() / "docs",
                        std::filesystem::copy_options::recursive, error);
  desktop::SetExecutablePathForTesting(copy);
  testenv::PointServicesAtAClosedPort();
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Bench");
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);

  InitLogger(GetLocalDataFolder());
  InitIniPath();
  profile::WriteBehind(GetIniPath());
  InitTranslations();
  LoadSettings();
  LoadHotkeys();
  ResetYouTubeState();
  if (!StartToolkit(argc, argv)) return false;
  wxTheApp->SetExitOnFrameDelete(false);
  if (!CreateMainWindow()) return false;
  PostMainMessage(MSG_START_FIRST_ITEM, 1, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartProgram(argc, argv)) {
    std::fprintf(stderr, "the program did not start (no display?)\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_StreamHour", &BM_StreamHour)->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_HundredTracks", &BM_HundredTracks)->Iterations(1)->Unit(benchmark::kSecond);
  for (const DialogCommand& d : kDialogs)
    benchmark::RegisterBenchmark((std::string("BM_Dialog/") + d.name).c_str(), &BM_Dialog, d)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  benchui::RunBenchmarksOnLoop(
      [] {
        StartCloser();
        // The window is up; the audio engine starts with the first item.
        RunEventsUntil([] { return GetMainFrame() && GetMainFrame()->IsShown(); }, std::chrono::seconds(30));
        RunEventsFor(std::chrono::milliseconds(500));
      },
      [] {
        Stop();
        if (GetMainFrame()) GetMainFrame()->Close(true);  // as its close box
        RunEventsUntil([] { return GetMainFrame() == nullptr; }, std::chrono::seconds(20));
      });
  profile::FlushWrites();
  StopToolkit();
  return 0;
}
