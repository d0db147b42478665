// Start-up to the mapped main window, against a bare wx frame measured in the
// same run (goal: within 1.3 times the bare frame), and a key press to the
// utterance handed to the speech backend (goal: median under 5 ms). Then the
// running program read from /proc beside the bare frame: wake-ups and CPU
// while idle (goal: at most 5 wake-ups a second), resident memory at start
// (goal: within 1.3 times the bare frame), and CPU and wake-ups while a
// 192 kbps MP3 plays (goal: no more than cvlc on the same file, or 1 % of a
// core where cvlc is not installed).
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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/key_translate.h"
#include "app/main_window.h"
#include "core/command_ids.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"

// After our headers: Xlib defines KeyPress as a macro.
#include <X11/Xlib.h>
#undef KeyPress

extern char** environ;

namespace {

bool WindowMapped(Display* display, const char* title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attrs;
      found = std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attrs) &&
              attrs.map_state == IsViewable;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Seconds from spawn until a window "Tallowbrine" is mapped; the process is then ended.
double TimeToWindow(Display* display, const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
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

void StartUp(benchmark::State& state, const char* program) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  WarmDisplay(display);
  for (auto _ : state) state.SetIterationTime(TimeToWindow(display, program));
  XCloseDisplay(display);
}

// A private folder, so the program is the first instance and keeps its files
// apart; no sound card needed: the output runs on SDL's dummy driver.
std::string ProgramEnvironment() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tbbench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("TALLOWBRINE_SPEECH", ("file:" + folder + "/speech.txt").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return folder;
}

// Both in the same environment: a private runtime folder also spares a bare
// frame the session services it would otherwise look up.
void BM_StartUpBareFrame(benchmark::State& state) {
  ProgramEnvironment();
  StartUp(state, TB_BARE_FRAME);
}
void BM_StartUpProgram(benchmark::State& state) {
  ProgramEnvironment();
  StartUp(state, TB_PROGRAM);
}

// Paired rounds, bare frame then program: the median of their ratios.
void BM_StartUpRatio(benchmark::State& state) {
  ProgramEnvironment();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  WarmDisplay(display);
  std::vector<double> ratios;
  for (auto _ : state) {
    const double bare = TimeToWindow(display, TB_BARE_FRAME);
    const double program = TimeToWindow(display, TB_PROGRAM);
    state.SetIterationTime(program);
    if (bare > 0) ratios.push_back(program / bare);
  }
  XCloseDisplay(display);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["ratio_to_bare"] = ratios[ratios.size() / 2];
  state.counters["goal_at_most"] = 1.3;
}

// ---- the running process, read from /proc ----

struct ProcReading {
  double cpu_seconds = 0;
  std::map<std::string, long> switches;  // voluntary and involuntary, by thread
  double resident_mb = 0;
};

// Wake-ups between two readings, over the threads alive at both (a thread
// that ended in between takes its count with it).
long SwitchesBetween(const ProcReading& a, const ProcReading& b) {
  long n = 0;
  for (const auto& [tid, count] : b.switches) {
    auto it = a.switches.find(tid);
    n += count - (it == a.switches.end() ? 0 : it->second);
  }
  return n;
}

ProcReading ReadProc(pid_t pid) {
  ProcReading r;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat(base + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    r.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  if (DIR* tasks = opendir((base + "/task").c_str())) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream status(base + "/task/" + e->d_name + "/status");
      while (std::getline(status, line)) {
        long v = 0;
        if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &v) == 1 ||
            std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &v) == 1)
          r.switches[e->d_name] += v;
      }
    }
    closedir(tasks);
  }
  std::ifstream status(base + "/status");
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) r.resident_mb = kb / 1024.0;
  }
  return r;
}

struct Running {
  pid_t pid = -1;
  double wakeups_per_s = 0;
  double cpu_percent = 0;
  double resident_mb_at_start = 0;  // when the window is mapped
  double resident_mb = 0;           // settled, at the end
};

// Starts `argv`, waits for its window, lets it settle, then measures over `seconds`.
Running Measure(Display* display, const std::vector<std::string>& argv, double seconds) {
  Running out;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&out.pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return out;
  const auto start = std::chrono::steady_clock::now();
  while (!WindowMapped(display, "Tallowbrine") && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  out.resident_mb_at_start = ReadProc(out.pid).resident_mb;
  // Past the loading of the media libraries and the device's close after silence.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const ProcReading a = ReadProc(out.pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const ProcReading b = ReadProc(out.pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.wakeups_per_s = static_cast<double>(SwitchesBetween(a, b)) / wall;
  out.cpu_percent = 100.0 * (b.cpu_seconds - a.cpu_seconds) / wall;
  out.resident_mb = b.resident_mb;
  kill(out.pid, SIGTERM);
  waitpid(out.pid, nullptr, 0);
  while (WindowMapped(display, "Tallowbrine")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return out;
}

void BM_IdleAndMemory(benchmark::State& state) {
  ProgramEnvironment();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  WarmDisplay(display);
  Running program, bare;
  for (auto _ : state) {
    bare = Measure(display, {TB_BARE_FRAME}, 10);
    program = Measure(display, {TB_PROGRAM}, 10);
  }
  XCloseDisplay(display);
  state.counters["idle_wakeups_per_s"] = program.wakeups_per_s;
  state.counters["bare_wakeups_per_s"] = bare.wakeups_per_s;
  state.counters["goal_wakeups_at_most"] = 5;
  state.counters["idle_cpu_percent"] = program.cpu_percent;
  state.counters["bare_cpu_percent"] = bare.cpu_percent;
  state.counters["start_resident_mb"] = program.resident_mb_at_start;
  state.counters["bare_start_resident_mb"] = bare.resident_mb_at_start;
  state.counters["start_memory_ratio_to_bare"] =
      bare.resident_mb_at_start > 0 ? program.resident_mb_at_start / bare.resident_mb_at_start : 0;
  state.counters["idle_resident_mb"] = program.resident_mb;
  state.counters["bare_idle_resident_mb"] = bare.resident_mb;
  state.counters["goal_memory_ratio_at_most"] = 1.3;
}

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

void BM_PlayingMp3(benchmark::State& state) {
  const std::string folder = ProgramEnvironment();
  const std::string mp3 = folder + "/playing.mp3";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' "
                           "-f lavfi -i 'anoisesrc=d=60:a=0.1:r=44100' -filter_complex amix=inputs=2 -ac 2 "
                           "-c:a libmp3lame -b:a 192k '" + mp3 + "'";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  Running program;
  for (auto _ : state) program = Measure(display, {TB_PROGRAM, mp3}, 20);
  XCloseDisplay(display);
  state.counters["playing_cpu_percent"] = program.cpu_percent;
  state.counters["playing_wakeups_per_s"] = program.wakeups_per_s;
  if (OnPath("cvlc")) {
    // The peer on the same file and the same (no-sound) output.
    pid_t pid = -1;
    std::vector<const char*> argv = {"cvlc", "--intf", "dummy", "--aout", "dummy", "--play-and-exit", mp3.c_str()};
    if (geteuid() == 0) {
      // VLC refuses to run as root: the peer plays as nobody, so it must be
      // able to read the file (setpriv execs it, so the pid stays the peer's).
      chmod(folder.c_str(), 0755);
      chmod(mp3.c_str(), 0644);
      argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    argv.push_back(nullptr);
    posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const ProcReading a = ReadProc(pid);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const ProcReading b = ReadProc(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    state.counters["cvlc_cpu_percent"] = 100.0 * (b.cpu_seconds - a.cpu_seconds) / 20.0;
    state.counters["goal_cpu_ratio_to_cvlc_at_most"] = 1.0;
  } else {
    state.counters["goal_cpu_percent_at_most"] = 1.0;  // cvlc is not installed here
  }
}
BENCHMARK(BM_StartUpBareFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpProgram)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpRatio)->UseManualTime()->Iterations(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAndMemory)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlayingMp3)->Iterations(1)->Unit(benchmark::kSecond);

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
}
BENCHMARK(BM_KeyToUtterance)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
