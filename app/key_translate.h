// Matching a pressed key against accelerator table 300.
#pragma once

#include <cstdint>

struct KeyPress {
  // The key symbol the layout gives for this press (with Shift and AltGr
  // applied), as X defines it.
  unsigned keysym = 0;
  // The X hardware key code (10..19 are the digit row).
  unsigned hardwareCode = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  // The key's symbol without Shift differs from keysym: Shift made the
  // character (French "." is Shift+";"), so it is not a modifier of the command.
  bool shiftMadeSymbol = false;
  // The symbol is neither the key's plain nor its shifted one: AltGr made it
  // (French "[" is AltGr+5), so the key counts by that symbol, not as a
  // digit, and the Ctrl and Alt that AltGr reports are not modifiers.
  bool altGrMadeSymbol = false;
};

// The command of the accelerator the press matches; 0 when none.
int TranslateKey(const KeyPress& press);
