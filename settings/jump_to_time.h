// Jump to time: the typed text read as h:m:s, m:s or seconds; the dialog
// opens showing the position as FormatTime writes it.
#pragma once

#include <string>
#include <string_view>

// Seconds, or -1 when the text holds no time. The first form that matches
// wins, each read as C's formatted input reads it (leading numbers, stopping
// at the first character that does not fit): "h:m:s", "m:s", then a decimal.
// Locale-free, 64-bit; values that are not finite count as no time.
double ParseJumpTime(std::string_view text);

#include "platform/desktop/messages.h"

constexpr int IDD_JUMP_TO_TIME = 660;
constexpr int IDC_JUMP_TIME_EDIT = 661;

// Asks for a time with the edit holding `initial`; false when cancelled.
using JumpTimePrompt = bool (*)(const std::wstring& initial, std::wstring* typed);
void SetJumpTimePrompt(JumpTimePrompt prompt);

// Asks with the playing position shown; the typed time in seconds, or -1
// when the dialog was cancelled or the text holds no time.
double AskJumpTime();

// Command 217: asks, then seeks to the typed time (nothing for no time).
void JumpToTimeCommand(int offset, LPARAM lParam);
