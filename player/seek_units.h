// The units Left and Right seek by: twelve fixed units (seconds to an hour,
// or a number of playlist entries) and the chapter unit, index 12. Comma and
// period step through the units enabled and usable now.
#pragma once

#include <cstddef>

struct SeekUnit {
  double amount;        // seconds, or entries when counts_entries
  const char* label;    // also the key of its announcement
  int options_id;       // the Options check box that enables it
  bool counts_entries;
};

extern const SeekUnit kSeekUnits[12];
constexpr int kChapterSeekUnit = 12;
constexpr int kChapterSeekOptionsId = 900;
extern const char* const kChapterSeekLabel;  // "1 chapter"

// Enabled, and usable with what is loaded: units counting entries need two
// or more playlist entries, the chapter unit a chapter.
bool IsSeekUnitUsable(int index);

// The amount of the current unit for 0 to 11; 5 seconds otherwise.
double GetSeekAmount();

// One cycling step on a usability table; returns the new current unit and
// sets *spoken to the unit whose label is announced.
int CycleSeekUnitIndex(int current, const bool usable[13], int direction, int* spoken);

// Commands 220 (-1) and 221 (+1): the new unit is spoken and kept in the settings.
void CycleSeekUnit(int direction);
// Command 250.
void SpeakSeekUnit();
// The label of a unit, null outside 0 to 12.
const char* SeekUnitLabel(int index);

// What a seek key does with the current unit and what is loaded.
struct SeekAction {
  enum Kind { None, Chapter, Tracks, Seconds } kind = None;
  double amount = 0;  // signed: entries for Tracks, seconds for Seconds
};
SeekAction SeekActionFor(int direction);

// Commands 205 (-1) and 206 (+1).
void SeekByCurrentUnit(int direction);
