#include "app/key_translate.h"

#include "resources/accelerators.h"

namespace {

// Keypad keys without Num Lock act as their main-block twins.
unsigned FoldKeypad(unsigned keysym) {
  switch (keysym) {
    case 0xff95: return kKeyHome;   // KP_Home
    case 0xff96: return kKeyLeft;   // KP_Left
    case 0xff97: return kKeyUp;     // KP_Up
    case 0xff98: return kKeyRight;  // KP_Right
    case 0xff99: return kKeyDown;   // KP_Down
    case 0xff9c: return kKeyEnd;    // KP_End
    // On AZERTY the only "-" of the main block is the digit row's 6, so
    // Ctrl+- is reached on the keypad.
    case 0xffad: return '-';        // KP_Subtract
    default: return keysym;
  }
}

}  // namespace

int TranslateKey(const KeyPress& press) {
  unsigned key = 0;
  bool shift = press.shift;
  if (press.hardwareCode >= 10 && press.hardwareCode <= 19 && !press.altGrMadeSymbol) {
    // The digit row by position: AZERTY prints "&" on the "1" key.
    key = press.hardwareCode == 19 ? '0' : '1' + (press.hardwareCode - 10);
  } else {
    key = FoldKeypad(press.keysym);
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key >= '0' && key <= '9') return 0;  // digits elsewhere (keypad, shifted AZERTY row) are not the row
    const bool letter = key >= 'A' && key <= 'Z';
    if (!letter && press.shiftMadeSymbol) shift = false;
  }
  // The toolkit reports AltGr as Ctrl+Alt, as Windows does; it only chose the symbol.
  const bool ctrl = press.ctrl && !press.altGrMadeSymbol;
  const bool alt = press.alt && !press.altGrMadeSymbol;
  unsigned mods = 0;
  if (ctrl) mods |= kModCtrl;
  if (shift) mods |= kModShift;
  if (alt) mods |= kModAlt;
  for (std::size_t i = 0; i < kAcceleratorCount; ++i) {
    const Accelerator& a = kAcceleratorTable[i];
    if (a.key == key && a.modifiers == mods) return a.command;
  }
  return 0;
}
