// The scheduler: at their minute the stored events replace the playlist by
// their file or station and play it, record it or both, and optionally stop
// after a number of minutes. No thread of its own: the main window's
// once-a-minute check and its stop timer drive it. User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>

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
// machine slept.
void RunDueScheduledEvents();
// TIMER_SCHEDULE_STOP, after the main window killed it: ends the timed part
// of the last fired event once its deadline has come, else waits on.
void StopScheduledEvent();

// The timed stop still pending: its wall-clock deadline in Unix seconds, 0
// for none.
std::int64_t ScheduledStopDeadline();
bool ScheduledRecordOnly();
// Back to idle (no stop pending, record-only clear), as at start.
void ResetSchedulerState();

// Command 108 (Ctrl+S): the Scheduler dialog.
using SchedulerDialogRunner = void (*)();
void SetSchedulerDialog(SchedulerDialogRunner runner);
// Installs the real dialogs (scheduler_dialogs_ui.cpp); called once at start.
void InstallSchedulerDialogs();
void ShowSchedulerDialog();
