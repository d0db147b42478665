// The scheduler on a real database file, the real audio layer on its
// no-sound device and generated tones, with the clock and the window
// timers in the test's hands.
#include "library/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/messages.h"
#include "player/recording.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"

namespace {

using playtest::Tone;

std::int64_t g_now = 0;
std::vector<std::pair<unsigned, unsigned>> g_timers_set;  // (id, ms)

class SchedulerEngineTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    g_now = 1773122400;  // 2026-03-10 07:00 in Paris
    g_timers_set.clear();
    Database::SetClockForTesting([] { return g_now; });
    ASSERT_TRUE(Database::Open());
    TimerBackend timers;
    // The turn timer ticks at the next pump; the others are noted.
    timers.set = [](unsigned id, unsigned ms) {
      if (id == TIMER_SCHEDULE_TURN)
        PostMainMessage(WM_TIMER, id);
      else
        g_timers_set.emplace_back(id, ms);
    };
    timers.kill = [](unsigned) {};
    SetTimerBackend(timers);
    ResetSchedulerState();
    folder_ = dir_ + "/rec";
    Settings.Recording.Path = Utf8ToWide(folder_ + "/");
  }
  void TearDown() override {
    SetSchedulerTurnBudgetForTesting(-1);
    ResetSchedulerState();
    PlayerState.muted = false;
    Database::Close();
    Database::SetClockForTesting(nullptr);
    SetTimerBackend(TimerBackend{});
    PlaybackTest::TearDown();
  }

  int Add(const std::string& name, int action, const std::string& path, std::int64_t when, int repeat = 0,
          int duration = 0, int stop = 0) {
    return Database::InsertScheduledEvent({.name = Utf8ToWide(name),
                                           .action = action,
                                           .source_path = Utf8ToWide(path),
                                           .scheduled_time = when,
                                           .repeat_type = repeat,
                                           .duration = duration,
                                           .stop_action = stop});
  }
  ScheduledEvent Stored(int id) const {
    for (const ScheduledEvent& e : Database::LoadScheduledEvents())
      if (e.id == id) return e;
    return {};
  }
  // The stop timer firing: the hub kills it and calls the engine.
  void StopTimerFires() {
    MainWndProc(WM_TIMER, TIMER_SCHEDULE_STOP, 0);
    Pump();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Largest sample of the file as 16-bit mono, through ffmpeg.
  int Peak(const std::string& file) const {
    const std::string raw = dir_ + "/peak.raw";
    EXPECT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -i '" + file + "' -f s16le -ac 1 '" + raw + "'"), 0);
    const std::string bytes = testenv::ReadFile(raw);
    int peak = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const int s = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) | (bytes[i + 1] << 8));
      peak = std::max(peak, std::abs(s));
    }
    return peak;
  }
  bool Playing() const { return PlayerState.output_stream != 0 && BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_PLAYING; }

  std::string folder_;
};

TEST_F(SchedulerEngineTest, TwoDueEventsFireOldestFirstAndAdvance) {
  const std::string a = Tone("sched_a.wav", 20.0), b = Tone("sched_b.wav", 20.0);
  const int first = Add("First", 0, a, g_now - 120, 1);
  const int second = Add("Second", 0, b, g_now - 60, 0);
  g_now += 40;
  RunDueScheduledEvents();
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Second") != std::string::npos; }));
  EXPECT_EQ(Playlist, std::vector<std::wstring>{Utf8ToWide(b)});
  EXPECT_TRUE(Playing());
  const std::string said = Spoken();
  EXPECT_LT(said.find("Scheduled event: First"), said.find("Scheduled event: Second")) << said;
  const ScheduledEvent f = Stored(first), s = Stored(second);
  EXPECT_EQ(f.last_run, g_now);
  EXPECT_EQ(f.scheduled_time, 1773122400 - 120 + 86400);
  EXPECT_TRUE(f.enabled);
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.scheduled_time, 1773122400 - 60);
  // Nothing is due any more.
  ClearSpoken();
  RunDueScheduledEvents();
  Pump();
  EXPECT_EQ(Spoken(), "");
}

// One event a turn: a check whose turns are not over goes on where it was,
// and a turn leaves out what the user switched off or deleted since.
TEST_F(SchedulerEngineTest, ALongCheckGoesOnInTurnsWithoutWhatTheUserRemovedMeanwhile) {
  SetSchedulerTurnBudgetForTesting(0);
  const std::string a = Tone("sched_a.wav", 20.0);
  int minutes = 5;
  for (const char* name : {"A", "B", "C", "D", "E"}) Add(name, 0, a, g_now - 60 * minutes--, 1);
  RunDueScheduledEvents();
  // The next minute's check came before the turn's timer.
  RunDueScheduledEvents();
  const auto row = [](const std::vector<ScheduledEvent>& list, const wchar_t* name) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].name == name) return static_cast<int>(i);
    return -1;
  };
  std::vector<ScheduledEvent> shown = ScheduledEventsNow().events;
  ASSERT_TRUE(ToggleScheduledEventAt(shown, row(shown, L"D")).reread);
  shown = ScheduledEventsNow().events;
  ASSERT_TRUE(DeleteScheduledEventAt(shown, row(shown, L"C")).reread);
  Pump();
  // The last turn's announcement follows the check's first words rather
  // than cutting off what was said since (the first is said as soon as its
  // item opens, before the status bar shows it).
  EXPECT_EQ(Spoken(), "! Scheduled event: A\nScheduled event: B, Disabled, Schedule removed\nScheduled event: E\n");
  shown = ScheduledEventsNow().events;
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(row(shown, L"C"), -1);
  const ScheduledEvent d = shown[static_cast<std::size_t>(row(shown, L"D"))];
  EXPECT_EQ(d.last_run, 0);
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.scheduled_time, g_now - 120);
}

TEST_F(SchedulerEngineTest, RecordMutedRecordsSoundThenEndsTheRecordingAndUnmutes) {
  Add("Quiet take", 1, Tone("sched_rec.wav", 30.0), g_now, 0, 30, 2);
  RunDueScheduledEvents();
  Pump();
  EXPECT_TRUE(PlayerState.muted);
  EXPECT_TRUE(ScheduledRecordOnly());
  ASSERT_TRUE(PlayerState.recording);
  ASSERT_EQ(g_timers_set.back(), (std::pair<unsigned, unsigned>{TIMER_SCHEDULE_STOP, 1800000u}));
  ASSERT_TRUE(PumpUntil([&] { return !Files().empty() && std::filesystem::file_size(Files().front()) > 200000; }));
  // Too early (a timer that ran fast): it waits on.
  StopTimerFires();
  EXPECT_TRUE(PlayerState.recording);
  g_now += 30 * 60;
  ClearSpoken();
  StopTimerFires();
  EXPECT_FALSE(PlayerState.recording);
  EXPECT_FALSE(PlayerState.muted);
  EXPECT_FALSE(ScheduledRecordOnly());
  EXPECT_TRUE(Playing());
  EXPECT_NE(Spoken().find("Scheduled recording ended"), std::string::npos) << Spoken();
  ASSERT_EQ(Files().size(), 1u);
  // A muted output would have recorded zeros; the tone peaks near 2900 here.
  EXPECT_GT(Peak(Files().front()), 1000);
}

// An entry that opens after the event fired is recorded once it is open.
TEST_F(SchedulerEngineTest, ARecordingWaitsForAnEntryThatOpensLate) {
  SetOpenWaitForTesting(0);
  Add("Late take", 1, Tone("sched_late.wav", 30.0), g_now, 0, 30, 1);
  RunDueScheduledEvents();
  EXPECT_TRUE(OpenPending());
  EXPECT_FALSE(PlayerState.recording);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.recording; }));
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Spoken().find("Nothing to record"), std::string::npos) << Spoken();
  StopRecording();
}

TEST_F(SchedulerEngineTest, StopBothWhileRecordingSaysBoth) {
  Add("Both", 2, Tone("sched_both.wav", 30.0), g_now, 0, 1, 0);
  RunDueScheduledEvents();
  Pump();
  ASSERT_TRUE(PlayerState.recording);
  g_now += 60;
  ClearSpoken();
  StopTimerFires();
  EXPECT_FALSE(PlayerState.recording);
  EXPECT_FALSE(Playing());
  const std::string said = Spoken();
  EXPECT_NE(said.find("Recording stopped"), std::string::npos) << said;
  EXPECT_NE(said.find("Scheduled event ended"), std::string::npos) << said;
}

TEST_F(SchedulerEngineTest, PlayAndRecordWhileTheUserRecordsGoesIntoANewFile) {
  Playlist = {Utf8ToWide(Tone("sched_user.wav", 30.0))};
  PlayTrack(0, true);
  Settings.Recording.Template = L"user";
  ToggleRecording();
  ASSERT_TRUE(PlayerState.recording);
  Settings.Recording.Template = L"scheduled";
  Add("Next", 2, Tone("sched_next.wav", 30.0), g_now);
  RunDueScheduledEvents();
  Pump();
  EXPECT_TRUE(PlayerState.recording);
  ASSERT_EQ(Files().size(), 2u);
  EXPECT_NE(Files()[0].find("scheduled"), std::string::npos);
  EXPECT_NE(Files()[1].find("user"), std::string::npos);
  StopRecording();
}

TEST_F(SchedulerEngineTest, UnknownActionsAndFailingSourcesStillCountAsFired) {
  Playlist = {L"/kept/entry.mp3"};
  const int odd = Add("Odd", 7, Tone("sched_odd.wav", 5.0), g_now, 1, 10, 0);
  RunDueScheduledEvents();
  Pump();
  EXPECT_NE(Spoken().find("Scheduled event: Odd"), std::string::npos);
  EXPECT_EQ(Playlist, std::vector<std::wstring>{L"/kept/entry.mp3"});
  EXPECT_TRUE(g_timers_set.empty());
  EXPECT_EQ(Stored(odd).scheduled_time, g_now + 86400);

  const int missing = Add("Missing", 0, dir_ + "/no such file.mp3", g_now, 2, 5, 1);
  RunDueScheduledEvents();
  Pump();
  EXPECT_EQ(Stored(missing).last_run, g_now);
  EXPECT_EQ(Stored(missing).scheduled_time, g_now + 7 * 86400);
  EXPECT_EQ(ScheduledStopDeadline(), g_now + 5 * 60);
}

TEST_F(SchedulerEngineTest, AStoreThatRefusesWritesLeavesTheEventDueForTheNextCheck) {
  const int id = Add("Later", 0, Tone("sched_a.wav", 20.0), g_now);
  const std::string db = WideToUtf8(Utf8ToWide(Database::DatabasePath()));
  ASSERT_EQ(testenv::Run("sqlite3 '" + db +
                         "' \"CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_events BEGIN SELECT RAISE(ABORT, 'no'); END;\""),
            0);
  RunDueScheduledEvents();
  Pump();
  EXPECT_TRUE(Playlist.empty());
  EXPECT_EQ(Stored(id).last_run, 0);
  ASSERT_EQ(testenv::Run("sqlite3 '" + db + "' 'DROP TRIGGER refuse;'"), 0);
  g_now += 60;
  RunDueScheduledEvents();
  Pump();
  EXPECT_EQ(Playlist.size(), 1u);
  EXPECT_EQ(Stored(id).last_run, g_now);
}

TEST_F(SchedulerEngineTest, LongDurationsStopOnceAtTheirDeadline) {
  for (int minutes : {35792, 50000}) {
    SCOPED_TRACE(minutes);
    ResetSchedulerState();
    g_timers_set.clear();
    Add("Long", 0, Tone("sched_long.wav", 30.0), g_now, 0, minutes, 1);
    RunDueScheduledEvents();
    Pump();
    const std::int64_t deadline = g_now + static_cast<std::int64_t>(minutes) * 60;
    ClearSpoken();
    int ticks = 0;
    while (Spoken().find("Scheduled playback ended") == std::string::npos && ticks < 2000) {
      ASSERT_FALSE(g_timers_set.empty());
      ASSERT_EQ(g_timers_set.back().first, TIMER_SCHEDULE_STOP);
      ASSERT_LE(g_timers_set.back().second, 3600000u);
      g_now += g_timers_set.back().second / 1000;
      ++ticks;
      StopTimerFires();
    }
    EXPECT_EQ(g_now, deadline);
    EXPECT_EQ(ScheduledStopDeadline(), 0);
    // Stopped once: a late tick does nothing more.
    ClearSpoken();
    StopTimerFires();
    EXPECT_EQ(Spoken(), "");
  }
}

TEST_F(SchedulerEngineTest, ALaterEventReplacesThePendingStopAndASleptDeadlineEndsAtTheNextCheck) {
  Add("Ten", 0, Tone("sched_a.wav", 20.0), g_now, 0, 10, 1);
  Add("Five", 0, Tone("sched_b.wav", 20.0), g_now, 0, 5, 0);
  RunDueScheduledEvents();
  Pump();
  EXPECT_EQ(ScheduledStopDeadline(), g_now + 5 * 60);
  // The machine slept past the deadline: the minute check ends it.
  g_now += 3 * 3600;
  ClearSpoken();
  RunDueScheduledEvents();
  Pump();
  EXPECT_NE(Spoken().find("Scheduled event ended"), std::string::npos) << Spoken();
  EXPECT_EQ(ScheduledStopDeadline(), 0);
}

// The Scheduler list's commands, as the dialog runs them: what they say and
// the row they select, on the list the dialog read before.
TEST_F(SchedulerEngineTest, ListCommandsGoByTheStoredStateAndSelectTheRowThatFollows) {
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) Add(name, 0, "/music/x.mp3", g_now + 600);
  std::vector<ScheduledEvent> shown = ScheduledEventsNow().events;
  ASSERT_EQ(shown.size(), 3u);
  const auto names = [](const std::vector<ScheduledEvent>& list) {
    std::string out;
    for (const ScheduledEvent& e : list) out += WideToUtf8(e.name) + (e.enabled ? "+ " : "- ");
    return out;
  };

  // The engine switched Alpha off since the list was read: Enter switches
  // it on again, whatever its row still says.
  ASSERT_TRUE(Database::SetScheduledEventEnabled(shown[0].id, false));
  ScheduleListUpdate u = ToggleScheduledEventAt(shown, 0);
  ASSERT_TRUE(u.reread);
  EXPECT_STREQ(u.said, "Enabled");
  EXPECT_EQ(u.select, 0);
  EXPECT_TRUE(Stored(shown[0].id).enabled);
  u = ToggleScheduledEventAt(u.events, 1);
  EXPECT_STREQ(u.said, "Disabled");
  EXPECT_EQ(u.select, 1);
  EXPECT_EQ(names(u.events), "Alpha+ Bravo- Charlie+ ");

  // No row, or one past the list: nothing said, nothing read.
  for (int row : {-1, 3}) {
    EXPECT_EQ(ToggleScheduledEventAt(u.events, row).said, nullptr) << row;
    EXPECT_FALSE(DeleteScheduledEventAt(u.events, row).reread) << row;
  }

  // Delete: the row that takes the place, then the new last row, then none.
  shown = u.events;
  u = DeleteScheduledEventAt(shown, 1);
  EXPECT_STREQ(u.said, "Schedule removed");
  EXPECT_EQ(names(u.events), "Alpha+ Charlie+ ");
  EXPECT_EQ(u.select, 1);
  u = DeleteScheduledEventAt(u.events, 1);
  EXPECT_EQ(u.select, 0);
  u = DeleteScheduledEventAt(u.events, 0);
  EXPECT_TRUE(u.events.empty());
  EXPECT_EQ(u.select, -1);
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Schedule removed") != std::string::npos; }));

  // Edit without a row says so; after the event dialog's OK the edited row
  // stays selected, and after Add nothing is.
  ClearSpoken();
  EXPECT_EQ(ScheduledEventToEdit(u.events, -1), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("No schedule selected") != std::string::npos; }));
  Add("Delta", 0, "/music/x.mp3", g_now + 600);
  u = ScheduledEventSaved(-1);
  EXPECT_STREQ(u.said, "Schedule added");
  EXPECT_EQ(u.select, -1);
  EXPECT_EQ(ScheduledEventToEdit(u.events, 0)->name, L"Delta");
  u = ScheduledEventSaved(0);
  EXPECT_STREQ(u.said, "Schedule updated");
  EXPECT_EQ(u.select, 0);
}

TEST_F(SchedulerEngineTest, SavingKeepsATimeTheEngineMovedAndAStoreThatRefusesSaysWhich) {
  const int id = Add("Wake", 0, "/music/wake.mp3", g_now + 600, 1);
  const ScheduledEvent opened = Stored(id);
  const ScheduleFormStart start = OpenScheduleForm(&opened);
  EXPECT_EQ(start.form.name, L"Wake");
  EXPECT_EQ(start.form.file, L"/music/wake.mp3");
  EXPECT_EQ(start.form.duration, L"0");
  // The event fired while the dialog was open and moved a day on.
  ASSERT_TRUE(Database::SetScheduledEventTime(id, g_now + 600 + 86400));
  ScheduleForm form = start.form;
  form.name = L"Wake up";
  ScheduleFormResult r = SaveScheduledEvent(form, id, start.form.date, start.form.time);
  EXPECT_EQ(r.message, nullptr);
  EXPECT_EQ(Stored(id).name, L"Wake up");
  EXPECT_EQ(Stored(id).scheduled_time, g_now + 600 + 86400);

  const std::string db = Database::DatabasePath();
  ASSERT_EQ(testenv::Run("sqlite3 '" + db +
                         "' \"CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_events BEGIN SELECT RAISE(ABORT, 'no'); END;\""),
            0);
  r = SaveScheduledEvent(form, id, start.form.date, start.form.time);
  EXPECT_EQ(r.bad, ScheduleField::None);
  EXPECT_STREQ(r.message, "Failed to update scheduled event.");
  const std::size_t before = ScheduledEventsNow().events.size();
  EXPECT_FALSE(ToggleScheduledEventAt(ScheduledEventsNow().events, 0).reread);
  EXPECT_TRUE(Stored(id).enabled);
  EXPECT_EQ(ScheduledEventsNow().events.size(), before);
  form.name.clear();
  EXPECT_EQ(SaveScheduledEvent(form, id, start.form.date, start.form.time).bad, ScheduleField::Name);
}

}  // namespace
