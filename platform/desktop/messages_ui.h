// Installs the toolkit's delivery of the message layer (platform/desktop/messages.h).
#pragma once

// After wx has started: posts and timers reach MainWndProc on the UI thread.
void StartMessageDelivery();
// After the main loop: later posts are dropped, pending ones freed, timers stopped.
void StopMessageDelivery();
