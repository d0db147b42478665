// What the desktop's accessibility bus says about the assistive technologies
// listening.
#pragma once

// Whether an assistive technology listens for name changes, which is how a
// screen reader hears a new window title (Orca 43 sets no "screen reader
// enabled" flag, but it registers for these events). Asked of the
// accessibility bus's registry; false when the bus cannot be reached.
bool NameChangesAreListenedTo();
