// Accelerator table 300: the keys of the main window as data.
#pragma once

#include <cstddef>

// Keys are X key symbols: letters as their upper-case symbol ('A'..'Z'),
// punctuation as its character, named keys below. '0'..'9' stand for the
// main keyboard's digit row, matched by position, whatever the layout prints.
constexpr unsigned kKeySpace = 0x20;
constexpr unsigned kKeyBackspace = 0xff08;
constexpr unsigned kKeyEscape = 0xff1b;
constexpr unsigned kKeyHome = 0xff50;
constexpr unsigned kKeyLeft = 0xff51;
constexpr unsigned kKeyUp = 0xff52;
constexpr unsigned kKeyRight = 0xff53;
constexpr unsigned kKeyDown = 0xff54;
constexpr unsigned kKeyEnd = 0xff57;
constexpr unsigned kKeyF1 = 0xffbe;
constexpr unsigned kKeyF4 = 0xffc1;
constexpr unsigned kKeyF11 = 0xffc8;

constexpr unsigned kModCtrl = 1;
constexpr unsigned kModShift = 2;
constexpr unsigned kModAlt = 4;

struct Accelerator {
  unsigned key;
  unsigned modifiers;
  int command;
};

extern const Accelerator kAcceleratorTable[];
extern const std::size_t kAcceleratorCount;
