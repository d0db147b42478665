// What the desktop's accessibility bus says about the assistive technologies
// listening.
#pragma once

// Starts following the accessibility bus's registry (on the user-interface
// thread, whose main loop answers it; nothing waits). Called once the window
// is shown, so the answer is in before the first item plays.
void WatchAccessibilityBus();
// Whether an assistive technology listens for name changes, which is how a
// screen reader hears a new window title (Orca 43 sets no "screen reader
// enabled" flag, but it registers for these events): the registry's last
// answer; false until it came, and while the bus cannot be reached (each
// question then tries to connect again).
bool NameChangesAreListenedTo();
