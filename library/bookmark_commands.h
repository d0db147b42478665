// The main window's bookmark command that needs no dialog.
#pragma once

#include "platform/desktop/messages.h"

// M: remembers the current position of the current entry; says "Bookmark
// added" when it was stored, nothing otherwise.
void BookmarkAddCommand(int offset, LPARAM lParam);
