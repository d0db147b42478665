// The heartbeat's timer on the user-interface thread (platform/desktop/heartbeat.h).
#pragma once

namespace heartbeat {

// Starts the beats once the toolkit runs; a second call does nothing.
void StartHeartbeat();
// With TALLOWBRINE_HEARTBEAT=file:PATH set: the beats and the file's watcher.
void StartHeartbeatFromEnvironment();

}  // namespace heartbeat
