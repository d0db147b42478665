// What the desktop's accessibility bus says about the assistive technologies
// listening.
#pragma once

#include <chrono>

// Whether an assistive technology listens for name changes, which is how a
// screen reader hears a new window title (Orca 43 sets no "screen reader
// enabled" flag, but it registers for these events). Asked of the
// accessibility bus's registry by a thread of its own; the caller waits at
// most `wait` for the answer. False without a session bus, and when the bus
// does not answer in time: a bus that did not is not waited for again for a
// while (2 s, doubling up to a minute, until it answers).
bool NameChangesAreListenedTo(std::chrono::milliseconds wait = std::chrono::milliseconds(200));
