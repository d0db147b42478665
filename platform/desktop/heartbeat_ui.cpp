/*
 * Drives Beat from a continuous wx timer on the user-interface thread; the environment start also
 * starts the file watcher, but only when a valid path is set.
 */
#include "platform/desktop/heartbeat_ui.h"

#include <wx/timer.h>

#include "platform/desktop/heartbeat.h"

namespace heartbeat {
namespace {

class BeatTimer : public wxTimer {
 public:
  void Notify() override { Beat(); }
};

BeatTimer* g_timer = nullptr;  // never destroyed: it beats until the process ends

}  // namespace

void StartHeartbeat() {
  if (g_timer) return;
  g_timer = new BeatTimer;
  g_timer->Start(kHeartbeatPeriodMs, wxTIMER_CONTINUOUS);
}

void StartHeartbeatFromEnvironment() {
  const std::string path = FileFromEnvironment();
  if (path.empty()) return;
  StartHeartbeat();
  StartFileWatcher(path);
}

}  // namespace heartbeat
