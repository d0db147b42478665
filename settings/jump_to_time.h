// Jump to time: the typed text read as h:m:s, m:s or seconds, and the
// position shown when the dialog opens.
#pragma once

#include <string>
#include <string_view>

// Seconds, or -1 when the text holds no time. The first form that matches
// wins, each read as C's formatted input reads it (leading numbers, stopping
// at the first character that does not fit): "h:m:s", "m:s", then a decimal.
// Locale-free, 64-bit; values that are not finite count as no time.
double ParseJumpTime(std::string_view text);
// "m:ss" below an hour, "h:mm:ss" from an hour on; negative counts as 0,
// fractions of a second are cut.
std::wstring FormatJumpTime(double seconds);

#include "platform/desktop/messages.h"

constexpr int IDD_JUMP_TO_TIME = 660;
constexpr int IDC_JUMP_TIME_EDIT = 661;

// The dialog's result: -1 until a valid time was typed and confirmed.
extern double JumpToTimeResult;

// Asks for a time with the edit holding `initial`; false when cancelled.
using JumpTimePrompt = bool (*)(const std::wstring& initial, std::wstring* typed);
void SetJumpTimePrompt(JumpTimePrompt prompt);
// Installs the real dialog (jump_to_time_ui.cpp); called once at start.
void InstallJumpToTimeDialog();

// Command 217: asks, then seeks to the typed time (nothing for no time).
void JumpToTimeCommand(int offset, LPARAM lParam);
