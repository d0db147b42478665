// Handlers of the main window's own commands.
#pragma once

#include "platform/desktop/messages.h"

void ExitCommand(int offset, LPARAM lParam);
void ShuffleCommand(int offset, LPARAM lParam);
void OpenReadmeCommand(int offset, LPARAM lParam);
void OpenManualCommand(int offset, LPARAM lParam);
void PasteCommand(int offset, LPARAM lParam);

// The documents of the Help menu, beside the executable.
std::wstring ReadmePath();
std::wstring ManualPath();
