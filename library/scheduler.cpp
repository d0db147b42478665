#include "library/scheduler.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "platform/desktop/messages.h"
#include "player/open_items.h"
#include "player/recording.h"
#include "player/transport.h"

namespace {

// The timed stop is a wall-clock deadline rather than one long timer: the
// window timer takes an int of milliseconds, and its monotonic clock stands
// still while the machine sleeps. The stop timer is armed for at most an
// hour at a time until the deadline.
constexpr std::int64_t kStopTimerStepSeconds = 3600;

int g_stop_action = 0;
std::int64_t g_stop_deadline = 0;
// An event of action 1 runs with the output muted.
bool g_record_only = false;
SchedulerDialogRunner g_dialog = nullptr;

bool SameClockTime(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::tm LocalFields(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Steps of whole calendar days from `base`, its clock time kept.
std::int64_t AddDays(const std::tm& base, int days) {
  std::tm t = base;
  t.tm_mday += days;
  return LocalTimeToUnix(t);
}

bool IsWeekend(std::int64_t time) {
  const int day = LocalFields(time).tm_wday;
  return day == 0 || day == 6;
}

void ApplyMute() {
  if (PlayerState.mode == kModeVideo) {
    if (GetVideoEngineOps().setMute) GetVideoEngineOps().setMute(PlayerState.muted);
  } else {
    ApplyVolumeToOutput();
  }
}

void ArmStopTimer(std::int64_t now) {
  const std::int64_t left = std::clamp<std::int64_t>(g_stop_deadline - now, 1, kStopTimerStepSeconds);
  SetMainTimer(TIMER_SCHEDULE_STOP, static_cast<unsigned>(left * 1000));
}

void Say(const char* key) { SpeakString(TranslateUtf8(key), true); }

void FireEvent(const ScheduledEvent& e, std::int64_t now) {
  if (e.action < 0 || e.action > 2) return;
  ReplacePlaylist({e.source_path});
  if (e.action == static_cast<int>(ScheduleAction::Record)) {
    PlayerState.muted = true;
    g_record_only = true;
    ApplyMute();
  }
  PlayTrack(0, true);
  // A recording of the item before ended with its stream, so this flag
  // tells whether the new item is being recorded.
  if (e.action != static_cast<int>(ScheduleAction::Play) && !PlayerState.recording) ToggleRecording();
  if (e.duration > 0) {
    g_stop_action = e.stop_action;
    g_stop_deadline = now + static_cast<std::int64_t>(e.duration) * 60;
    ArmStopTimer(now);
  }
}

}  // namespace

std::int64_t LocalTimeToUnix(const std::tm& wanted) {
  // The date first, at noon, where no zone changes its clock.
  std::tm day = wanted;
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  if (mktime(&day) == static_cast<std::time_t>(-1)) return -1;
  std::tm target = day;
  target.tm_hour = wanted.tm_hour;
  target.tm_min = wanted.tm_min;
  target.tm_sec = wanted.tm_sec;
  // Each daylight-saving reading of the clock time; the ones that give it
  // back exist, and the earliest is its first occurrence.
  std::int64_t found = -1;
  std::int64_t latest = -1;
  for (int dst = 0; dst <= 1; ++dst) {
    std::tm t = target;
    t.tm_isdst = dst;
    const std::time_t r = mktime(&t);
    if (r == static_cast<std::time_t>(-1)) continue;
    latest = std::max<std::int64_t>(latest, r);
    if (SameClockTime(LocalFields(r), target) && (found < 0 || r < found)) found = r;
  }
  if (found >= 0) return found;
  // Skipped by the spring change: read with the offset before it, which is later.
  return latest;
}

std::int64_t NextScheduledTime(std::int64_t time, int repeatType, std::int64_t firedAt) {
  if (repeatType < 1 || repeatType > 5) return time;
  const std::tm base = LocalFields(time);
  std::int64_t next = time;
  std::tm monthBase = base;
  // Bounded: a time decades old, or one mktime cannot step, ends the search.
  for (int step = 1; step <= 200000; ++step) {
    std::int64_t r = -1;
    switch (repeatType) {
      case 1: r = AddDays(base, step); break;
      case 2: r = AddDays(base, 7 * step); break;
      case 3:
      case 4: {
        r = AddDays(base, step);
        if (r >= 0 && IsWeekend(r) != (repeatType == 4)) continue;
        break;
      }
      case 5: {
        // From its own result: 31 January gives 3 March, then 3 April.
        monthBase.tm_mon += 1;
        r = LocalTimeToUnix(monthBase);
        if (r >= 0) monthBase = LocalFields(r);
        break;
      }
    }
    if (r < 0 || r <= next) return next;
    next = r;
    if (next > firedAt) return next;
  }
  return next;
}

void RunDueScheduledEvents() {
  if (g_stop_deadline != 0 && Database::CurrentTime() >= g_stop_deadline) {
    KillMainTimer(TIMER_SCHEDULE_STOP);
    StopScheduledEvent();
  }
  for (const ScheduledEvent& e : Database::LoadDueScheduledEvents()) {
    const std::int64_t now = Database::CurrentTime();
    // Unrecorded, the firing would repeat at every check: left due for the
    // check after the store takes writes again.
    if (!Database::SetScheduledEventLastRun(e.id, now)) continue;
    FireEvent(e, now);
    SpeakString(TranslateUtf8("Scheduled event:") + " " + WideToUtf8(e.name), true);
    if (e.repeat_type == static_cast<int>(ScheduleRepeat::Once)) {
      Database::SetScheduledEventEnabled(e.id, false);
    } else {
      Database::SetScheduledEventTime(e.id, NextScheduledTime(e.scheduled_time, e.repeat_type, now));
    }
  }
}

void StopScheduledEvent() {
  if (g_stop_deadline == 0) return;
  const std::int64_t now = Database::CurrentTime();
  if (now < g_stop_deadline) {
    ArmStopTimer(now);
    return;
  }
  g_stop_deadline = 0;
  if (g_record_only) {
    g_record_only = false;
    PlayerState.muted = false;
    ApplyMute();
  }
  switch (g_stop_action) {
    case static_cast<int>(ScheduleStopAction::StopBoth):
      Stop();
      if (PlayerState.recording) StopRecording();
      Say("Scheduled event ended");
      break;
    case static_cast<int>(ScheduleStopAction::StopPlayback):
      Stop();
      Say("Scheduled playback ended");
      break;
    case static_cast<int>(ScheduleStopAction::StopRecording):
      if (PlayerState.recording) {
        StopRecording();
        Say("Scheduled recording ended");
      }
      break;
    default:
      break;
  }
}

std::int64_t ScheduledStopDeadline() { return g_stop_deadline; }
bool ScheduledRecordOnly() { return g_record_only; }

void ResetSchedulerState() {
  g_stop_action = 0;
  g_stop_deadline = 0;
  g_record_only = false;
}

void SetSchedulerDialog(SchedulerDialogRunner runner) { g_dialog = runner; }

void ShowSchedulerDialog() {
  if (g_dialog) g_dialog();
}
