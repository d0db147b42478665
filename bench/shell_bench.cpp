// Start-up to the mapped main window, against a bare wx frame measured in the
// same run (goal: within 1.3 times the bare frame), and a key press to the
// utterance handed to the speech backend (goal: median under 5 ms).
// Run under a display, for example: xvfb-run -a dbus-run-session -- build/bench/bench_shell
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

void StartUp(benchmark::State& state, const char* program) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) state.SetIterationTime(TimeToWindow(display, program));
  XCloseDisplay(display);
}

void BM_StartUpBareFrame(benchmark::State& state) { StartUp(state, TB_BARE_FRAME); }
void BM_StartUpProgram(benchmark::State& state) {
  // A private folder, so the program is the first instance and keeps its files apart.
  char folder[] = "/tmp/tbbench-XXXXXX";
  if (!mkdtemp(folder)) return;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  setenv("TALLOWBRINE_SPEECH", (std::string("file:") + folder + "/speech.txt").c_str(), 1);
  // No sound card needed: the output runs on SDL's dummy driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  StartUp(state, TB_PROGRAM);
}
BENCHMARK(BM_StartUpBareFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpProgram)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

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
