// The one table of the main window's commands: id (or id range), name and
// handler. MainWndProc dispatches through it; the key translator, the menu
// builder and the tests check their ids against it. A command whose feature
// does not exist yet has no handler: it is routed and does nothing.
#pragma once

#include <cstddef>

#include "platform/desktop/messages.h"

// offset: the id less the row's first id (the n of a range); lParam as posted.
using CommandHandler = void (*)(int offset, LPARAM lParam);

struct CommandEntry {
  int first;
  int last;  // == first for a single command
  const char* name;
  CommandHandler handler;
};

extern const CommandEntry kCommandTable[];
extern const std::size_t kCommandCount;

// The row holding the id; null when no command has it.
const CommandEntry* FindCommand(int id);
