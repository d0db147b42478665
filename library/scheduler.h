// The scheduler: at their minute the stored events replace the playlist by
// their file or station and play it, record it or both, and optionally stop
// after a number of minutes. No thread of its own: the main window's
// once-a-minute check and its stop timer drive it. User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/database.h"
#include "library/scheduler_form.h"

// The local clock time `wanted` (its date fields may overflow: 31 February
// is 3 March) as Unix seconds, daylight saving decided by the zone. A time
// the spring change skips comes as much later as the change (02:30 gives
// 03:30); one the autumn change repeats is its first occurrence. -1 when the
// time cannot be represented.
std::int64_t LocalTimeToUnix(const std::tm& wanted);

// The next time of an event of `repeatType` now at `time` that fired at
// `firedAt`: for the repeating kinds the first step after firedAt, steps
// going by calendar days or months in local time and keeping the clock
// time; `time` itself for a once event and for unknown kinds.
std::int64_t NextScheduledTime(std::int64_t time, int repeatType, std::int64_t firedAt);

// The once-a-minute check (TIMER_SCHEDULE_CHECK): fires every due event,
// oldest first, and ends a timed stop whose deadline passed while the
// machine slept. A long list of due events is fired in turns of a few tens
// of milliseconds, each arming TIMER_SCHEDULE_TURN for the next, so the
// window answers meanwhile; the check's announcement goes on across them.
void RunDueScheduledEvents();
// TIMER_SCHEDULE_TURN, after the main window killed it: the check's next turn.
void ContinueScheduledEvents();
// Tests: the work a turn may take before the next waits for its timer (0:
// one event a turn); negative restores the program's.
void SetSchedulerTurnBudgetForTesting(int milliseconds);
// TIMER_SCHEDULE_STOP, after the main window killed it: ends the timed part
// of the last fired event once its deadline has come, else waits on.
void StopScheduledEvent();

// The timed stop still pending: its wall-clock deadline in Unix seconds, 0
// for none.
std::int64_t ScheduledStopDeadline();
bool ScheduledRecordOnly();
// Back to idle (no stop pending, record-only clear), as at start.
void ResetSchedulerState();

// The Scheduler dialog's commands, without the window. `shown` is the list as
// the window last read it (row i shows shown[i]) and `row` its selected row,
// -1 for none. Each says its outcome and answers what the list shows next.
struct ScheduleListUpdate {
  const char* said = nullptr;  // the text key said; null when nothing was
  bool reread = false;         // the stored events changed: `events` is the list to show
  std::vector<ScheduledEvent> events;
  int select = -1;  // the row to select in it; -1 leaves the selection as the new list has it
};
// Enter: switches the event on or off by its stored state, not the row's
// (the engine may have switched a fired once-event off since the list was
// read); the same row stays selected.
ScheduleListUpdate ToggleScheduledEventAt(const std::vector<ScheduledEvent>& shown, int row);
// Delete: removes the event without asking; the row that takes its place is
// selected, or the new last row.
ScheduleListUpdate DeleteScheduledEventAt(const std::vector<ScheduledEvent>& shown, int row);
// Edit: the event to open the event dialog on; null with "No schedule
// selected" said when no row is selected.
const ScheduledEvent* ScheduledEventToEdit(const std::vector<ScheduledEvent>& shown, int row);
// The list as stored now, nothing said: the dialog's opening.
ScheduleListUpdate ScheduledEventsNow();

// What the event dialog opens with: the favourites its station list shows,
// and the fields of `target`, or for a new event (null) the current item's
// file at an hour from now; the first favourite is chosen unless the
// target's station is one.
struct ScheduleFormStart {
  ScheduleForm form;
  std::vector<RadioFavorite> favorites;
};
ScheduleFormStart OpenScheduleForm(const ScheduledEvent* target);

// The event dialog ended with OK: the list read again, the edited row
// (-1 after Add) selected, and "Schedule updated" or "Schedule added" said.
ScheduleListUpdate ScheduledEventSaved(int editedRow);

// OK in the event dialog: the form checked against the favourites and the
// time stored now, then stored as a new event (`targetId` 0) or over event
// `targetId`. A refusal names its field and warning; a store that failed
// has no bad field and the error's text key as its message; null when the
// event was stored.
ScheduleFormResult SaveScheduledEvent(const ScheduleForm& form, int targetId, const std::wstring& shownDate,
                                      const std::wstring& shownTime);

// Command 108 (Ctrl+S): the Scheduler dialog.
using SchedulerDialogRunner = void (*)();
void SetSchedulerDialog(SchedulerDialogRunner runner);
void ShowSchedulerDialog();
