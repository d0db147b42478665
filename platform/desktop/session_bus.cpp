/*
 * Decides from the environment alone, without connecting, whether a session bus exists, and keeps
 * that answer for the life of the process. When there is none, it sets the bus address to a value
 * both D-Bus libraries refuse, so nothing autolaunches a daemon.
 */
#include "platform/desktop/session_bus.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace {

// Not a transport of either library: each refuses it at once.
constexpr const char* kDisabled = "disabled:";

bool LookForBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An address starting with "disabled:", as RefuseBusAutolaunch sets it, counts as no bus.
  if (address && *address) return std::string_view(address).rfind(kDisabled, 0) != 0;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool SessionBusPresent() {
  static const bool present = LookForBus();
  return present;
}

void RefuseBusAutolaunch() {
  if (SessionBusPresent()) return;
  setenv("DBUS_SESSION_BUS_ADDRESS", kDisabled, 1);
}
