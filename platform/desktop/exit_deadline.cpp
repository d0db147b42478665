/*
 * Arms a single detached timer thread. When it wakes, it logs the last noted step, ends child
 * processes and calls _exit(0).
 */
#include "platform/desktop/exit_deadline.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/log.h"
#include "platform/desktop/process.h"

namespace {

std::atomic<bool> g_armed{false};
std::atomic<const char*> g_step{"before the shutdown"};

}  // namespace

void NoteExitStep(const char* name) { g_step.store(name); }

void ArmExitDeadline(int ms) {
  // exchange lets only the first call arm the timer.
  if (g_armed.exchange(true)) return;
  try {
    std::thread([ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      LogLine("EXIT", "The shutdown did not end within " + std::to_string(ms) + " ms (at " + g_step.load() +
                          "): the process ends here");
      EndAllChildProcesses();
      _exit(0);
    }).detach();
  } catch (...) {
    // Cleared so that a later call can try again when no thread could start.
    g_armed = false;
  }
}
