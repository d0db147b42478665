/*
 * Keeps the seek unit that the Left and Right keys use: twelve fixed units plus a chapter unit at
 * index 12, filtered by the settings and by what is loaded. CycleSeekUnit takes a usability table
 * from IsSeekUnitUsable and passes it to CycleSeekUnitIndex, which steps without wrapping. It then
 * stores the result in Settings.Movement.CurrentSeek and speaks the label. SeekActionFor turns the
 * stored index into a chapter step, a track skip or a signed number of seconds, and
 * SeekByCurrentUnit sends that to the chapter or transport calls.
 */
#include "player/seek_units.h"

#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/chapters.h"
#include "player/transport.h"

// The Options ids of 30 minutes and 1 hour came later, hence out of sequence.
const SeekUnit kSeekUnits[12] = {
    {1, "1 second", 510, false},     {5, "5 seconds", 511, false},   {10, "10 seconds", 512, false},
    {30, "30 seconds", 513, false},  {60, "1 minute", 514, false},   {300, "5 minutes", 515, false},
    {600, "10 minutes", 516, false}, {1800, "30 minutes", 545, false}, {3600, "1 hour", 546, false},
    {1, "1 track", 517, true},       {5, "5 tracks", 518, true},     {10, "10 tracks", 519, true},
};

const char* const kChapterSeekLabel = "1 chapter";

bool IsSeekUnitUsable(int index) {
  // The chapter unit is tested before the range check because its index 12 lies past the table.
  if (index == kChapterSeekUnit) return Settings.Movement.ChapterSeek && HasChapters();
  if (index < 0 || index > 11) return false;
  if (!Settings.Movement.SeekUnits[static_cast<std::size_t>(index)]) return false;
  // Time units need only their enable flag. Track units also need two or more playlist entries, so
  // a one-entry playlist skips them when cycling.
  return !kSeekUnits[index].counts_entries || Playlist.size() >= 2;
}

double GetSeekAmount() {
  const int c = Settings.Movement.CurrentSeek;
  return c >= 0 && c <= 11 ? kSeekUnits[c].amount : 5.0;
}

const char* SeekUnitLabel(int index) {
  if (index == kChapterSeekUnit) return kChapterSeekLabel;
  if (index < 0 || index > 11) return nullptr;
  return kSeekUnits[index].label;
}

int CycleSeekUnitIndex(int current, const bool usable[13], int direction, int* spoken) {
  int count = 0, first = -1;
  for (int i = 0; i <= 12; ++i) {
    if (!usable[i]) continue;
    if (first < 0) first = i;
    ++count;
  }
  // With nothing usable, both the result and the spoken unit are index 1, the 5-second entry,
  // whether enabled or not.
  if (count == 0) {
    *spoken = 1;
    return 1;
  }
  // A stored unit that is out of range or no longer usable is replaced by the lowest usable one,
  // and the step starts from there.
  if (current < 0 || current > 12 || !usable[current]) current = first;
  *spoken = current;
  if (count == 1) return current;
  // No wrap: past either end the unit stays and is said again.
  for (int i = current + (direction < 0 ? -1 : 1); i >= 0 && i <= 12; i += direction < 0 ? -1 : 1) {
    if (usable[i]) {
      *spoken = i;
      return i;
    }
  }
  // Reached when no usable unit lies beyond current in that direction, so stepping up from the
  // highest usable unit announces it again.
  return current;
}

void CycleSeekUnit(int direction) {
  bool usable[13];
  for (int i = 0; i <= 12; ++i) usable[i] = IsSeekUnitUsable(i);
  int spoken = 1;
  Settings.Movement.CurrentSeek = CycleSeekUnitIndex(Settings.Movement.CurrentSeek, usable, direction, &spoken);
  SpeakString(TranslateUtf8(SeekUnitLabel(spoken)), true);
}

void SpeakSeekUnit() {
  if (const char* label = SeekUnitLabel(Settings.Movement.CurrentSeek)) SpeakString(TranslateUtf8(label), true);
}

SeekAction SeekActionFor(int direction) {
  SeekAction action;
  const double sign = direction < 0 ? -1.0 : 1.0;
  const int c = Settings.Movement.CurrentSeek;
  if (c == kChapterSeekUnit) {
    if (HasChapters()) action.kind = SeekAction::Chapter;
    return action;
  }
  if (c >= 0 && c <= 11 && kSeekUnits[c].counts_entries) {
    if (Playlist.size() >= 2) {
      action.kind = SeekAction::Tracks;
      action.amount = sign * kSeekUnits[c].amount;
      return action;
    }
    // A single entry cannot be stepped through: the first enabled time unit
    // seeks instead.
    for (int i = 0; i <= 11; ++i) {
      // The first enabled time unit in table order is used, not the current one. With 1 second and
      // 1 minute enabled, a one-entry playlist seeks by 1 second.
      if (Settings.Movement.SeekUnits[static_cast<std::size_t>(i)] && !kSeekUnits[i].counts_entries) {
        action.kind = SeekAction::Seconds;
        action.amount = sign * kSeekUnits[i].amount;
        return action;
      }
    }
    return action;
  }
  action.kind = SeekAction::Seconds;
  // Time units and any out-of-range index end here; the latter seeks by GetSeekAmount's 5-second
  // default.
  action.amount = sign * GetSeekAmount();
  return action;
}

void SeekByCurrentUnit(int direction) {
  const SeekAction action = SeekActionFor(direction);
  switch (action.kind) {
    case SeekAction::Chapter:
      if (direction < 0) {
        PreviousChapter();
      } else {
        NextChapter();
      }
      break;
    case SeekAction::Tracks:
      SkipTracks(static_cast<int>(action.amount));
      break;
    case SeekAction::Seconds:
      SeekRelative(action.amount);
      break;
    case SeekAction::None:
      break;
  }
}
