// Start-up to the mapped main window, against a bare wx frame measured in the
// same run (goal: within 1.3 times the bare frame), and a key press to the
// utterance handed to the speech backend. Then the running program read from
// /proc beside the bare frame running at the same time: wake-ups and CPU
// while idle (goal: at most 5 wake-ups a second), resident and proportional
// memory once settled (goal: within 1.5 times the bare frame), and CPU and wake-ups
// while a 192 kbps MP3 and a FLAC file play beside cvlc playing the same file
// at the same time (goal: no more CPU than cvlc; 1 % of a core where cvlc is
// not installed). A setting key beside a plain key (goal: within 2 times),
// every plain key beside a bare wx key (goal: within 2 times; the volume key
// within 1.8 times the mute key), the first window with a 100 000-entry
// playlist beside an empty start, and with a remembered one beside a
// remembered single entry (goal: within 1.2 times). Every ratio is printed
// beside its goal at the end, with those that miss it.
// The program measured is a copy in a fresh sandbox folder, with its own
// settings, database and data folders, so no run inherits what an earlier
// one stored.
// Run under a display, for example: xvfb-run -a dbus-run-session -- build/bench/bench_shell
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/key_translate.h"
#include "bench/proc_reading.h"
#include "bench/program_sandbox.h"
#include "bench/ratio_report.h"
#include "app/main_window.h"
#include "core/command_ids.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/profile.h"

// After our headers: Xlib defines KeyPress as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#undef KeyPress

extern char** environ;

namespace {

// How many windows with this title are mapped.
int WindowsMapped(Display* display, const char* title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attrs;
      if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attrs) &&
          attrs.map_state == IsViewable)
        ++found;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

bool WindowMapped(Display* display, const char* title) { return WindowsMapped(display, title) > 0; }

// Seconds from spawn until a window "Tallowbrine" is mapped; the process is then ended.
double TimeToWindow(Display* display, const std::string& program, const std::vector<std::string>& arguments = {}) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  while (!WindowMapped(display, "Tallowbrine")) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  while (WindowMapped(display, "Tallowbrine")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return seconds;
}

// The first toolkit client of a display probes its GL visuals, loading a
// software renderer where there is no GPU (tens of milliseconds and 55 MB),
// and leaves them on the root window for every later client: a desktop
// session pays that once. One throwaway start keeps it out of both figures.
void WarmDisplay(Display* display) {
  static bool warmed = false;
  if (!warmed) TimeToWindow(display, TB_BARE_FRAME);
  warmed = true;
}

// The test display, its first window already mapped once; skips the
// benchmark when there is none.
Display* OpenWarmDisplay(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return nullptr;
  }
  WarmDisplay(display);
  return display;
}

void StartUp(benchmark::State& state, const char* program) {
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  for (auto _ : state) state.SetIterationTime(TimeToWindow(display, program));
  XCloseDisplay(display);
}

using benchratio::Goal;
using benchratio::ReportRatio;
using benchsandbox::ProgramEnvironment;
using benchsandbox::SandboxCopy;

// The program under measure, copied afresh for each benchmark:
// TB_BENCH_PROGRAM names another build (the one before).
std::string Program() {
  const char* other = std::getenv("TB_BENCH_PROGRAM");
  return SandboxCopy(other && *other ? other : TB_PROGRAM);
}

// Both in the same environment: a private runtime folder also spares a bare
// frame the session services it would otherwise look up.
void BM_StartUpBareFrame(benchmark::State& state) {
  ProgramEnvironment();
  StartUp(state, TB_BARE_FRAME);
}
void BM_StartUpProgram(benchmark::State& state) {
  ProgramEnvironment();
  StartUp(state, Program().c_str());
}

// Paired rounds, the bare frame and the program, each first in every other
// round so neither always follows the other's exit: the median of their
// ratios.
void BM_StartUpRatio(benchmark::State& state) {
  ProgramEnvironment();
  const std::string program = Program();
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  std::vector<double> ratios;
  bool bareFirst = true;
  for (auto _ : state) {
    double bare = 0, run = 0;
    if (bareFirst) {
      bare = TimeToWindow(display, TB_BARE_FRAME);
      run = TimeToWindow(display, program);
    } else {
      run = TimeToWindow(display, program);
      bare = TimeToWindow(display, TB_BARE_FRAME);
    }
    bareFirst = !bareFirst;
    state.SetIterationTime(run);
    if (bare > 0) ratios.push_back(run / bare);
  }
  XCloseDisplay(display);
  std::sort(ratios.begin(), ratios.end());
  ReportRatio(state, "StartUpRatio", "ratio_to_bare", ratios.empty() ? 0.0 : ratios[ratios.size() / 2], 1.3,
              Goal::AtMost);
}

// ---- the running process, read from /proc ----

using benchproc::ProcReading;
using benchproc::ReadProc;
using benchproc::SettledResidentMb;
using benchproc::SwitchesBetween;

struct Running {
  double wakeups_per_s = 0;
  double cpu_percent = 0;
  double main_thread_cpu_percent = 0;
  double resident_mb_settled = 0;  // once the libraries are loaded and it stopped growing
  double resident_mb = 0;          // at the end
  double proportional_mb_settled = 0;  // PSS, read once the resident size settled
};

pid_t Spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Until `count` windows "Tallowbrine" are mapped (20 s at most).
void WaitForWindows(Display* display, int count) {
  const auto start = std::chrono::steady_clock::now();
  while (WindowsMapped(display, "Tallowbrine") < count && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The processes side by side over the same `seconds`, once settled.
std::vector<Running> MeasureTogether(const std::vector<pid_t>& pids, double seconds) {
  std::vector<Running> out(pids.size());
  const std::vector<double> settled = SettledResidentMb(pids);
  std::vector<double> proportional;
  for (pid_t pid : pids) proportional.push_back(benchproc::ProportionalMb(pid));
  std::vector<ProcReading> a;
  for (pid_t pid : pids) a.push_back(ReadProc(pid));
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (size_t i = 0; i < pids.size(); ++i) {
    const ProcReading b = ReadProc(pids[i]);
    out[i].wakeups_per_s = static_cast<double>(SwitchesBetween(a[i], b)) / wall;
    out[i].cpu_percent = 100.0 * (b.cpu_seconds - a[i].cpu_seconds) / wall;
    out[i].main_thread_cpu_percent = 100.0 * (b.main_thread_cpu_seconds - a[i].main_thread_cpu_seconds) / wall;
    out[i].resident_mb_settled = settled[i];
    out[i].proportional_mb_settled = proportional[i];
    out[i].resident_mb = b.resident_mb;
  }
  return out;
}

// The bare frame and the program running at the same time, measured over
// the same seconds.
void BM_IdleAndMemory(benchmark::State& state) {
  ProgramEnvironment();
  const std::string copy = Program();
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  Running program, bare;
  for (auto _ : state) {
    const pid_t barePid = Spawn({TB_BARE_FRAME});
    WaitForWindows(display, 1);
    const pid_t programPid = Spawn({copy});
    WaitForWindows(display, 2);
    // Past the device's close after silence as well.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<Running> both = MeasureTogether({barePid, programPid}, 10);
    bare = both[0];
    program = both[1];
    End(programPid);
    End(barePid);
    while (WindowMapped(display, "Tallowbrine")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  state.counters["idle_wakeups_per_s"] = program.wakeups_per_s;
  state.counters["bare_wakeups_per_s"] = bare.wakeups_per_s;
  state.counters["goal_wakeups_at_most"] = 5;
  state.counters["idle_cpu_percent"] = program.cpu_percent;
  state.counters["bare_cpu_percent"] = bare.cpu_percent;
  state.counters["settled_resident_mb"] = program.resident_mb_settled;
  state.counters["bare_settled_resident_mb"] = bare.resident_mb_settled;
  ReportRatio(state, "IdleAndMemory", "memory_ratio_to_bare",
              bare.resident_mb_settled > 0 ? program.resident_mb_settled / bare.resident_mb_settled : 0, 1.5, Goal::AtMost);
  state.counters["settled_pss_mb"] = program.proportional_mb_settled;
  state.counters["bare_settled_pss_mb"] = bare.proportional_mb_settled;
  ReportRatio(state, "IdleAndMemory", "pss_ratio_to_bare",
              bare.proportional_mb_settled > 0 ? program.proportional_mb_settled / bare.proportional_mb_settled : 0, 1.5,
              Goal::AtMost);
  state.counters["idle_resident_mb"] = program.resident_mb;
  state.counters["bare_idle_resident_mb"] = bare.resident_mb;
}

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// The program and cvlc playing the same file at the same time, on the same
// (no-sound) output, measured over the same 20 seconds.
void PlayingBesideCvlc(benchmark::State& state, const std::string& file) {
  const std::string folder = ProgramEnvironment();
  const std::string copy = Program();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  const bool peer = OnPath("cvlc");
  Running program, vlc;
  for (auto _ : state) {
    const pid_t programPid = Spawn({copy, file});
    pid_t peerPid = -1;
    if (peer) {
      std::vector<std::string> argv = {"cvlc", "--intf", "dummy", "--aout", "dummy", "--play-and-exit", file};
      if (geteuid() == 0) {
        // VLC refuses to run as root: the peer plays as nobody, so it must be
        // able to read the file (setpriv execs it, so the pid stays the peer's).
        chmod(folder.c_str(), 0755);
        chmod(file.c_str(), 0644);
        argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
      }
      peerPid = Spawn(argv);
    }
    WaitForWindows(display, 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<pid_t> pids = {programPid};
    if (peerPid > 0) pids.push_back(peerPid);
    const std::vector<Running> both = MeasureTogether(pids, 20);
    program = both[0];
    if (peerPid > 0) vlc = both[1];
    End(peerPid);
    End(programPid);
    while (WindowMapped(display, "Tallowbrine")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  state.counters["playing_cpu_percent"] = program.cpu_percent;
  state.counters["main_thread_cpu_percent"] = program.main_thread_cpu_percent;
  state.counters["playing_wakeups_per_s"] = program.wakeups_per_s;
  if (peer) {
    state.counters["cvlc_cpu_percent"] = vlc.cpu_percent;
    state.counters["cvlc_wakeups_per_s"] = vlc.wakeups_per_s;
    ReportRatio(state, "Playing " + file.substr(file.rfind('.') + 1), "cpu_ratio_to_cvlc",
                vlc.cpu_percent > 0 ? program.cpu_percent / vlc.cpu_percent : 0, 1.0, Goal::AtMost);
  } else {
    state.counters["goal_cpu_percent_at_most"] = 1.0;  // cvlc is not installed here
  }
}

// A minute of a tone under noise, so the codec has real work.
bool MakeTestFile(const std::string& path, const std::string& codec) {
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' "
                           "-f lavfi -i 'anoisesrc=d=60:a=0.1:r=44100' -filter_complex amix=inputs=2 -ac 2 " +
                           codec + " '" + path + "'";
  return std::system(make.c_str()) == 0;
}

void BM_PlayingMp3(benchmark::State& state) {
  const std::string mp3 = ProgramEnvironment() + "/playing.mp3";
  if (!MakeTestFile(mp3, "-c:a libmp3lame -b:a 192k")) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  PlayingBesideCvlc(state, mp3);
}

void BM_PlayingFlac(benchmark::State& state) {
  const std::string flac = ProgramEnvironment() + "/playing.flac";
  if (!MakeTestFile(flac, "-c:a flac")) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  PlayingBesideCvlc(state, flac);
}
BENCHMARK(BM_StartUpBareFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpProgram)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpRatio)->UseManualTime()->Iterations(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAndMemory)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlayingMp3)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlayingFlac)->Iterations(1)->Unit(benchmark::kSecond);

// The key's road inside the program: translation, the hub, the shuffle
// handler with its settings write, the speech queue and its flush.
std::vector<PostedMessage> g_posted;
void Keep(PostedMessage&& m) { g_posted.push_back(std::move(m)); }

void BM_KeyToUtterance(benchmark::State& state) {
  char folder[] = "/tmp/tbbench-XXXXXX";
  if (!mkdtemp(folder)) return;
  desktop::SetExecutablePathForTesting(std::string(folder) + "/tallowbrine");
  InitIniPath();
  setenv("TALLOWBRINE_SPEECH", (std::string("file:") + folder + "/speech.txt").c_str(), 1);
  SetPostBackend(&Keep);
  SetMainReceiver(&MainWndProc);
  InitSpeechQueue();
  KeyPress h;
  h.keysym = 'h';
  h.hardwareCode = 43;
  for (auto _ : state) {
    MainWndProc(WM_COMMAND, static_cast<WPARAM>(TranslateKey(h)), 0);
    for (PostedMessage& m : g_posted) DeliverMainMessage(std::move(m));
    g_posted.clear();
  }
  ShutdownSpeechQueue();
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_KeyToUtterance)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A key that changes a setting (shuffle, saved) against one that saves
// nothing (mute), in paired rounds: command to utterance, the median ratio
// (goal: at most 2). The settings file is written behind as in the program;
// TB_BENCH_SAVE_INLINE=1 writes it inside the key, as before.
// The clock stops once the utterance has gone to the speech backend (its
// flush delivered); what the key left to do after that (a save) runs outside it.
double CommandToUtterance(int id) {
  const auto start = std::chrono::steady_clock::now();
  MainWndProc(WM_COMMAND, static_cast<WPARAM>(id), 0);
  double seconds = -1;
  for (std::size_t i = 0; i < g_posted.size(); ++i) {
    PostedMessage m = std::move(g_posted[i]);
    const bool speech = m.msg == MSG_FLUSH_SPEECH;
    DeliverMainMessage(std::move(m));
    if (speech && seconds < 0) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_posted.clear();
  if (seconds < 0) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds;
}

void BM_SettingKeyAgainstPlainKey(benchmark::State& state) {
  char folder[] = "/tmp/tbbench-XXXXXX";
  if (!mkdtemp(folder)) return;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  desktop::SetExecutablePathForTesting(std::string(folder) + "/tallowbrine");
  InitIniPath();
  const char* inline_save = std::getenv("TB_BENCH_SAVE_INLINE");
  if (!inline_save || std::string(inline_save) != "1") profile::WriteBehind(GetIniPath());
  setenv("TALLOWBRINE_SPEECH", (std::string("file:") + folder + "/speech.txt").c_str(), 1);
  SetPostBackend(&Keep);
  SetMainReceiver(&MainWndProc);
  InitSpeechQueue();
  CommandToUtterance(IDM_PLAYBACK_MUTE);  // the audio engine starts at the first command
  std::vector<double> ratios, setting, plain;
  for (auto _ : state) {
    const double s = CommandToUtterance(IDM_PLAYBACK_SHUFFLE);
    const double p = CommandToUtterance(IDM_PLAYBACK_MUTE);
    state.SetIterationTime(s);
    setting.push_back(s);
    plain.push_back(p);
    if (p > 0) ratios.push_back(s / p);
  }
  profile::FlushWrites();
  ShutdownSpeechQueue();
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["setting_key_ms"] = median(setting) * 1000;
  state.counters["plain_key_ms"] = median(plain) * 1000;
  ReportRatio(state, "SettingKeyAgainstPlainKey", "ratio_setting_to_plain", median(ratios), 2.0, Goal::AtMost);
}
BENCHMARK(BM_SettingKeyAgainstPlainKey)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The first window with a playlist of 100 000 entries on the command line
// against an empty start, in paired rounds, each first in every other round:
// the median ratio (goal: at most 1.2). As many rounds as the start-up
// ratio's: with 12, runs on a busy machine gave 0.8 to 1.3 for the same
// program.
void BM_StartUpWithLongPlaylist(benchmark::State& state) {
  const std::string folder = ProgramEnvironment();
  const std::string list = folder + "/long.m3u";
  {
    std::ofstream out(list);
    out << "#EXTM3U\n";
    for (int i = 0; i < 100000; ++i) out << folder << "/track" << i << ".mp3\n";
  }
  const std::string program = Program();
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  std::vector<double> ratios, empty, with_list;
  bool emptyFirst = true;
  for (auto _ : state) {
    double e = 0, l = 0;
    if (emptyFirst) {
      e = TimeToWindow(display, program);
      l = TimeToWindow(display, program, {list});
    } else {
      l = TimeToWindow(display, program, {list});
      e = TimeToWindow(display, program);
    }
    emptyFirst = !emptyFirst;
    state.SetIterationTime(l);
    empty.push_back(e);
    with_list.push_back(l);
    if (e > 0) ratios.push_back(l / e);
  }
  XCloseDisplay(display);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["empty_start_ms"] = median(empty) * 1000;
  state.counters["long_playlist_start_ms"] = median(with_list) * 1000;
  ReportRatio(state, "StartUpWithLongPlaylist", "ratio_to_empty", median(ratios), 1.2, Goal::AtMost);
}
BENCHMARK(BM_StartUpWithLongPlaylist)->UseManualTime()->Iterations(24)->Unit(benchmark::kMillisecond);

// ---- keys against a bare wx key ----

// The top-level window of that process (its _NET_WM_PID), 0 while it has none mapped.
Window WindowOfProcess(Display* display, pid_t pid) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", True);
  if (property == None) return 0;
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attrs;
    if (XGetWindowProperty(display, children[i], property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
          XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable)
        found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

// Whether the keyboard focus is on that window or inside it.
bool FocusOn(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  for (Window w = focus; w != 0 && w != PointerRoot;) {
    if (w == window) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

// Gives the window the keyboard and lets its toolkit take the focus-in.
void FocusWindow(Display* display, Window window) {
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!FocusOn(display, window) && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

struct KeyCase {
  const char* name;
  KeySym key;
  bool ctrl, shift;
};

// From the key's press to its line in `answers` (seconds; -1 when none came).
double KeyToLine(Display* display, const KeyCase& k, const std::string& answers) {
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, k.key);
  if (k.ctrl) XTestFakeKeyEvent(display, ctrl, True, 0);
  if (k.shift) XTestFakeKeyEvent(display, shift, True, 0);
  XFlush(display);
  XSync(display, False);
  const off_t before = FileSize(answers);
  const auto start = std::chrono::steady_clock::now();
  XTestFakeKeyEvent(display, key, True, 0);
  XFlush(display);
  const auto bound = start + std::chrono::seconds(5);
  double seconds = -1;
  while (std::chrono::steady_clock::now() < bound) {
    if (FileSize(answers) > before) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  XTestFakeKeyEvent(display, key, False, 0);
  if (k.shift) XTestFakeKeyEvent(display, shift, False, 0);
  if (k.ctrl) XTestFakeKeyEvent(display, ctrl, False, 0);
  XFlush(display);
  // The answer's own aftermath (a status refresh, a save) is over before the next key.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return seconds;
}

// Every plain key with a spoken answer, pressed in the program while a file
// plays and in a bare wx frame whose key only appends a line to a file:
// key to line, in rounds that alternate which goes first. Each key's median
// over the bare key's median of the same rounds (goal: at most 2), and the
// volume key over the mute key (goal: at most 1.8).
void BM_KeysAgainstBareKey(benchmark::State& state) {
  const std::string folder = ProgramEnvironment();
  const std::string program = Program();
  const std::string media = folder + "/keys.wav";
  const std::string bareFile = folder + "/bare_keys.txt";
  const std::string speech = folder + "/speech.txt";
  if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 600 '" + media + "'").c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  static const KeyCase kKeys[] = {
      {"volume_down", XK_Down, true, false}, {"volume_up", XK_Up, true, false},
      {"mute", XK_u, false, false},          {"shuffle", XK_h, false, false},
      {"repeat", XK_e, false, false},        {"next_seek_unit", XK_period, false, false},
      {"prev_seek_unit", XK_comma, false, false}, {"elapsed", XK_e, true, true},
      {"info_title", XK_1, false, false},    {"info_format", XK_8, false, false},
      {"next_effect", XK_bracketright, false, false}, {"effect_up", XK_Up, false, false},
      {"effect_down", XK_Down, false, false},
  };
  constexpr std::size_t kCount = sizeof(kKeys) / sizeof(kKeys[0]);
  setenv("TB_BARE_KEY_FILE", bareFile.c_str(), 1);
  const pid_t barePid = Spawn({TB_BARE_FRAME});
  unsetenv("TB_BARE_KEY_FILE");
  const pid_t programPid = Spawn({program, media});
  Window bare = 0, main = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!bare || !main) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!bare) bare = WindowOfProcess(display, barePid);
    if (!main) main = WindowOfProcess(display, programPid);
  }
  // Settled: the libraries loaded and the file playing.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<std::vector<double>> ratios(kCount);
  std::vector<double> volumeToMute, bareTimes;
  bool bareFirst = true;
  for (auto _ : state) {
    if (!bare || !main) break;
    std::vector<double> b(kCount), p(kCount);
    for (int side = 0; side < 2; ++side) {
      const bool isBare = (side == 0) == bareFirst;
      FocusWindow(display, isBare ? bare : main);
      for (std::size_t i = 0; i < kCount; ++i) (isBare ? b : p)[i] = KeyToLine(display, kKeys[i], isBare ? bareFile : speech);
    }
    bareFirst = !bareFirst;
    std::vector<double> sorted = b;
    std::sort(sorted.begin(), sorted.end());
    const double bareMedian = sorted[kCount / 2];
    bareTimes.push_back(bareMedian);
    state.SetIterationTime(bareMedian);
    for (std::size_t i = 0; i < kCount; ++i)
      if (bareMedian > 0 && p[i] > 0) ratios[i].push_back(p[i] / bareMedian);
    if (p[0] > 0 && p[2] > 0) volumeToMute.push_back(p[0] / p[2]);
  }
  End(programPid);
  End(barePid);
  XCloseDisplay(display);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["bare_key_ms"] = median(bareTimes) * 1000;
  for (std::size_t i = 0; i < kCount; ++i)
    ReportRatio(state, "KeysAgainstBareKey", std::string(kKeys[i].name) + "_to_bare", median(ratios[i]), 2.0, Goal::AtMost);
  ReportRatio(state, "KeysAgainstBareKey", "volume_to_mute", median(volumeToMute), 1.8, Goal::AtMost);
}
BENCHMARK(BM_KeysAgainstBareKey)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// "Remember playback state" on, with a remembered playlist of 100 000
// entries against one of a single entry, in paired rounds, each first in
// every other round: the first window, and the first answer to a key
// (Shuffle, pressed every 20 ms once the window has the keyboard, until a
// line reaches the speech file), both from the start. The median ratios (goal: at most 1.2 each, as a list of that
// length given on the command line starts).
// The current entry is a real file (a failed open would put up its box);
// the others need not exist.
void WriteRememberedState(const std::string& ini, const std::string& folder, const std::string& current, int count) {
  std::ofstream out(ini, std::ios::trunc);
  out << "[Playback]\nRememberState=1\n[State]\nTrackCount=" << count << "\nCurrentTrack=" << count / 2
      << "\nLastPosition=12.00\n[Playlist]\n";
  for (int i = 0; i < count; ++i) {
    out << "Track" << i << "=";
    if (i == count / 2) out << current << "\n";
    else out << folder << "/Music/Album " << i / 12 << "/track" << i << ".mp3\n";
  }
}

struct FirstFigures {
  double window = -1;  // spawn to the mapped window
  double key = -1;     // spawn to the first answered key
};

FirstFigures WindowAndFirstKey(Display* display, const std::string& program, const std::string& speech) {
  FirstFigures f;
  std::remove(speech.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return f;
  const auto bound = start + std::chrono::seconds(20);
  Window window = 0;
  while (!(window = WindowOfProcess(display, pid)) && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.window = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Without a window manager nothing gives the new window the keyboard.
  if (window) XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  while (window && !FocusOn(display, window) && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  // A key that comes before the toolkit has given its panel the focus is
  // lost, in a bare frame too: one every 20 ms until the first is answered.
  const KeyCode h = XKeysymToKeycode(display, XK_h);
  struct stat st;
  auto sent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while ((stat(speech.c_str(), &st) != 0 || st.st_size == 0) && std::chrono::steady_clock::now() < bound) {
    if (std::chrono::steady_clock::now() - sent >= std::chrono::milliseconds(20)) {
      XTestFakeKeyEvent(display, h, True, 0);
      XTestFakeKeyEvent(display, h, False, 0);
      XFlush(display);
      sent = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (std::chrono::steady_clock::now() < bound) f.key = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  while (WindowMapped(display, "Tallowbrine")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return f;
}

void BM_StartUpWithRememberedPlaylist(benchmark::State& state) {
  const std::string folder = ProgramEnvironment();
  const std::string program = Program();
  const std::string ini = program.substr(0, program.rfind('/')) + "/Tallowbrine.ini";
  const std::string speech = folder + "/speech.txt";
  const std::string current = folder + "/remembered.wav";
  if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 60 '" + current + "'").c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  Display* display = OpenWarmDisplay(state);
  if (!display) return;
  std::vector<double> windowRatios, keyRatios, one, many, oneKey, manyKey;
  bool oneFirst = true;
  for (auto _ : state) {
    FirstFigures a, b;  // one entry, 100 000
    for (int turn = 0; turn < 2; ++turn) {
      const bool single = (turn == 0) == oneFirst;
      WriteRememberedState(ini, folder, current, single ? 1 : 100000);
      (single ? a : b) = WindowAndFirstKey(display, program, speech);
    }
    oneFirst = !oneFirst;
    state.SetIterationTime(std::max(b.window, 0.0));
    one.push_back(a.window);
    many.push_back(b.window);
    oneKey.push_back(a.key);
    manyKey.push_back(b.key);
    if (a.window > 0 && b.window > 0) windowRatios.push_back(b.window / a.window);
    if (a.key > 0 && b.key > 0) keyRatios.push_back(b.key / a.key);
  }
  XCloseDisplay(display);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["one_entry_window_ms"] = median(one) * 1000;
  state.counters["long_list_window_ms"] = median(many) * 1000;
  state.counters["one_entry_key_ms"] = median(oneKey) * 1000;
  state.counters["long_list_key_ms"] = median(manyKey) * 1000;
  ReportRatio(state, "StartUpWithRememberedPlaylist", "window_ratio", median(windowRatios), 1.2, Goal::AtMost);
  ReportRatio(state, "StartUpWithRememberedPlaylist", "first_key_ratio", median(keyRatios), 1.2, Goal::AtMost);
}
BENCHMARK(BM_StartUpWithRememberedPlaylist)->UseManualTime()->Iterations(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
