#include "library/scheduler.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/messages.h"
#include "player/playback_engines.h"
#include "player/recording.h"
#include "player/transport.h"
#include "player/audio_engine.h"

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

// A check fires its due events in turns of about this much work, the next
// turn on TIMER_SCHEDULE_TURN, so that the window answers while a long list
// catches up.
constexpr auto kTurnBudget = std::chrono::milliseconds(50);
auto g_turn_budget = kTurnBudget;
constexpr unsigned kTurnDelayMs = 1;
// The check's due events, oldest first, from g_due_next on not fired yet.
std::vector<ScheduledEvent> g_due;
std::size_t g_due_next = 0;
// The user changed the stored events since g_due was read: the next turn
// reads the due events again.
bool g_due_stale = false;
// The turn timer is set: the check's events are not all fired yet.
bool g_turn_pending = false;
// This check's announcement has begun.
bool g_check_spoken = false;
// Due events whose firing could not be recorded: not tried again this check.
std::vector<int> g_left_due;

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

// The days since 1 January 1970 of the calendar date in `t`.
std::int64_t DayNumber(const std::tm& t) {
  std::int64_t y = static_cast<std::int64_t>(t.tm_year) + 1900;
  const int m = t.tm_mon + 1;
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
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

void ApplyMute() { CurrentPlaybackEngine().setMute(PlayerState.muted); }

void ArmStopTimer(std::int64_t now) {
  const std::int64_t left = std::clamp<std::int64_t>(g_stop_deadline - now, 1, kStopTimerStepSeconds);
  SetMainTimer(TIMER_SCHEDULE_STOP, static_cast<unsigned>(left * 1000));
}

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
  // tells whether the new item is being recorded; an entry that opens late
  // is recorded once it is open.
  if (e.action != static_cast<int>(ScheduleAction::Play)) {
    AfterTrackChange([] {
      if (!PlayerState.recording) ToggleRecording();
    });
  }
  if (e.duration > 0) {
    g_stop_action = e.stop_action;
    g_stop_deadline = now + static_cast<std::int64_t>(e.duration) * 60;
    ArmStopTimer(now);
  }
}

// One turn of a check: the due events in order until the turn has held the
// thread for its budget (one at least); the rest wait for the turn timer,
// behind what the window has to do meanwhile.
void FireTurn() {
  if (g_turn_pending) KillMainTimer(TIMER_SCHEDULE_TURN);
  g_turn_pending = false;
  if (g_due_stale) {
    g_due = Database::LoadDueScheduledEvents();
    g_due_next = 0;
    g_due_stale = false;
  }
  const auto start = std::chrono::steady_clock::now();
  bool fired = false;
  while (g_due_next < g_due.size()) {
    if (fired && std::chrono::steady_clock::now() - start >= g_turn_budget) {
      g_turn_pending = true;
      SetMainTimer(TIMER_SCHEDULE_TURN, kTurnDelayMs);
      return;
    }
    const ScheduledEvent e = g_due[g_due_next++];
    if (std::find(g_left_due.begin(), g_left_due.end(), e.id) != g_left_due.end()) continue;
    fired = true;
    const std::int64_t now = Database::CurrentTime();
    // Unrecorded, the firing would repeat at every check: left due for the
    // check after the store takes writes again.
    if (!Database::SetScheduledEventLastRun(e.id, now)) {
      g_left_due.push_back(e.id);
      continue;
    }
    FireEvent(e, now);
    // Later turns go on with the check's announcement rather than cut it off.
    SpeakString(TranslateUtf8("Scheduled event:") + " " + WideToUtf8(e.name), !g_check_spoken);
    g_check_spoken = true;
    if (e.repeat_type == static_cast<int>(ScheduleRepeat::Once)) {
      Database::SetScheduledEventEnabled(e.id, false);
    } else {
      Database::SetScheduledEventTime(e.id, NextScheduledTime(e.scheduled_time, e.repeat_type, now));
    }
  }
  g_due.clear();
  g_due_next = 0;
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
  if (repeatType == static_cast<int>(ScheduleRepeat::Monthly)) {
    std::int64_t next = time;
    std::tm monthBase = base;
    // Bounded: a time centuries old, or one mktime cannot step, ends the search.
    for (int step = 1; step <= 100000; ++step) {
      // From its own result: 31 January gives 3 March, then 3 April.
      monthBase.tm_mon += 1;
      const std::int64_t r = LocalTimeToUnix(monthBase);
      if (r < 0 || r <= next) return next;
      monthBase = LocalFields(r);
      next = r;
      if (next > firedAt) return next;
    }
    return next;
  }
  // Day steps: straight to the day of the firing (an event decades old is
  // not walked through day by day), then on to the first step after it.
  const int stride = repeatType == static_cast<int>(ScheduleRepeat::Weekly) ? 7 : 1;
  const bool weekdays = repeatType == static_cast<int>(ScheduleRepeat::Weekdays);
  const bool weekends = repeatType == static_cast<int>(ScheduleRepeat::Weekends);
  const std::int64_t behind = std::max<std::int64_t>(0, DayNumber(LocalFields(firedAt)) - DayNumber(base));
  std::int64_t days = std::max<std::int64_t>(stride, (behind + stride - 1) / stride * stride);
  for (int tries = 0; tries < 16; ++tries, days += stride) {
    if (days > 100000000) break;
    const std::int64_t r = AddDays(base, static_cast<int>(days));
    if (r < 0) break;
    if (r <= firedAt) continue;
    if ((weekdays || weekends) && IsWeekend(r) != weekends) continue;
    return r;
  }
  return time;
}

void RunDueScheduledEvents() {
  if (g_stop_deadline != 0 && Database::CurrentTime() >= g_stop_deadline) {
    KillMainTimer(TIMER_SCHEDULE_STOP);
    StopScheduledEvent();
  }
  // The check before is still firing: this one only moves it on a turn (a
  // turn timer that never came cannot leave its events unfired).
  if (!g_turn_pending) {
    g_due = Database::LoadDueScheduledEvents();
    g_due_next = 0;
    g_due_stale = false;
    g_left_due.clear();
    g_check_spoken = false;
  }
  // The audio layer starts on first use: here, once something is due.
  if (!g_due.empty()) RequireAudio();
  FireTurn();
}

void ContinueScheduledEvents() {
  if (g_turn_pending) FireTurn();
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

void SetSchedulerTurnBudgetForTesting(int milliseconds) {
  g_turn_budget = milliseconds < 0 ? kTurnBudget : std::chrono::milliseconds(milliseconds);
}

std::int64_t ScheduledStopDeadline() { return g_stop_deadline; }
bool ScheduledRecordOnly() { return g_record_only; }

void ResetSchedulerState() {
  g_due.clear();
  g_due_next = 0;
  g_due_stale = false;
  g_turn_pending = false;
  g_check_spoken = false;
  g_left_due.clear();
  g_stop_action = 0;
  g_stop_deadline = 0;
  g_record_only = false;
}

namespace {

const ScheduledEvent* At(const std::vector<ScheduledEvent>& shown, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < shown.size() ? &shown[static_cast<std::size_t>(row)] : nullptr;
}

// The list read again with `row` selected, and `key` said.
ScheduleListUpdate Reread(const char* key, int row) {
  Say(key);
  ScheduleListUpdate update;
  update.said = key;
  update.reread = true;
  update.events = Database::LoadScheduledEvents();
  update.select = row;
  return update;
}

}  // namespace

ScheduleListUpdate ToggleScheduledEventAt(const std::vector<ScheduledEvent>& shown, int row) {
  const ScheduledEvent* e = At(shown, row);
  if (!e) return {};
  bool enabledNow = e->enabled;
  for (const ScheduledEvent& stored : Database::LoadScheduledEvents()) {
    if (stored.id == e->id) enabledNow = stored.enabled;
  }
  if (!Database::SetScheduledEventEnabled(e->id, !enabledNow)) return {};
  g_due_stale = true;
  return Reread(enabledNow ? "Disabled" : "Enabled", row);
}

ScheduleListUpdate DeleteScheduledEventAt(const std::vector<ScheduledEvent>& shown, int row) {
  const ScheduledEvent* e = At(shown, row);
  if (!e || !Database::DeleteScheduledEvent(e->id)) return {};
  g_due_stale = true;
  ScheduleListUpdate update = Reread("Schedule removed", row);
  update.select = update.events.empty() ? -1 : std::min(row, static_cast<int>(update.events.size()) - 1);
  return update;
}

const ScheduledEvent* ScheduledEventToEdit(const std::vector<ScheduledEvent>& shown, int row) {
  const ScheduledEvent* e = At(shown, row);
  if (!e) Say("No schedule selected");
  return e;
}

ScheduleListUpdate ScheduledEventsNow() {
  ScheduleListUpdate update;
  update.reread = true;
  update.events = Database::LoadScheduledEvents();
  return update;
}

ScheduleFormStart OpenScheduleForm(const ScheduledEvent* target) {
  ScheduleFormStart start;
  start.favorites = Database::LoadRadioFavorites();
  ScheduleForm& form = start.form;
  if (!start.favorites.empty()) form.station_id = start.favorites.front().id;
  std::int64_t when = Database::CurrentTime() + 3600;
  form.duration = L"0";
  if (target) {
    form.name = target->name;
    form.action = target->action;
    form.source = target->source_type;
    if (target->source_type == static_cast<int>(ScheduleSource::RadioFavorite)) {
      for (const RadioFavorite& f : start.favorites) {
        if (f.id == target->radio_station_id) form.station_id = f.id;
      }
    } else if (target->source_type == static_cast<int>(ScheduleSource::File)) {
      form.file = target->source_path;
    }
    when = target->scheduled_time;
    form.repeat = target->repeat_type;
    form.enabled = target->enabled;
    form.duration = std::to_wstring(target->duration < 0 ? 0u : static_cast<unsigned>(target->duration));
    form.stop = target->stop_action;
  } else if (PlayerState.current_index >= 0 && PlayerState.current_index < static_cast<int>(Playlist.size())) {
    form.file = Playlist[static_cast<std::size_t>(PlayerState.current_index)];
  }
  form.date = FormatScheduleDate(when);
  form.time = FormatScheduleTime(when);
  return start;
}

ScheduleListUpdate ScheduledEventSaved(int editedRow) {
  return Reread(editedRow >= 0 ? "Schedule updated" : "Schedule added", editedRow);
}

ScheduleFormResult SaveScheduledEvent(const ScheduleForm& form, int targetId, const std::wstring& shownDate,
                                      const std::wstring& shownTime) {
  const bool editing = targetId != 0;
  // The time stored now: the engine may have moved it since the dialog opened.
  std::int64_t kept = -1;
  if (editing) {
    for (const ScheduledEvent& e : Database::LoadScheduledEvents()) {
      if (e.id == targetId) kept = e.scheduled_time;
    }
  }
  ScheduleFormResult result = CheckScheduleForm(form, Database::LoadRadioFavorites(), kept, shownDate, shownTime);
  if (result.bad != ScheduleField::None) return result;
  result.event.id = targetId;
  const bool stored =
      editing ? Database::UpdateScheduledEvent(result.event) : Database::InsertScheduledEvent(result.event) >= 0;
  g_due_stale = true;
  if (!stored) result.message = editing ? "Failed to update scheduled event." : "Failed to add scheduled event.";
  return result;
}

void SetSchedulerDialog(SchedulerDialogRunner runner) { g_dialog = runner; }

void ShowSchedulerDialog() {
  if (g_dialog) g_dialog();
}
