// The scheduler's time rules and the event dialog's checks, without a display,
// in a pinned zone with daylight saving (Europe/Paris: CET, CEST from the
// last Sunday of March to the last Sunday of October).
#include "tests/library/library_fixtures.h"
#include "library/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "library/scheduler_form.h"

namespace {

// Pins the process zone to Europe/Paris for each test and puts back whatever TZ held before, so
// the local-time rules checked here do not depend on the machine's own zone.
class ParisTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    // The string alone cannot tell an unset TZ from an empty one, so whether it was set is kept
    // apart.
    had_ = tz != nullptr;
    setenv("TZ", "Europe/Paris", 1);
    // setenv alone does not make the C library reread the zone; tzset does, before the first
    // localtime call in the test.
    tzset();
  }
  void TearDown() override {
    // An unset TZ is unset again rather than set to an empty value, which the C library does not
    // treat the same as no TZ.
    if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

using libtest::Utc;

// Each case gives a stored time, a repeat kind and when it fired. For example, monthly from 31
// January 2026 at 07:00 asks for 31 February, which carries 3 days past 28 February into 3 March;
// in 2028 February has 29 days, so it lands on 2 March.
TEST_F(ParisTime, NextTimesKeepTheClockTimeAcrossMonthsAndDaylightSaving) {
  struct Case {
    const char* what;
    // The repeat kinds as the cases use them: 0 once, 1 daily, 2 weekly, 3 weekdays, 4 weekends, 5
    // monthly; any other value leaves the time unchanged.
    int repeat;
    std::int64_t time;
    std::int64_t firedAt;
    std::int64_t next;
  } cases[] = {
      {"daily found 40 s late", 1, Utc(2026, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 0, 40), Utc(2026, 3, 11, 6, 0)},
      {"daily after three days closed", 1, Utc(2026, 3, 10, 6, 0), Utc(2026, 3, 13, 8, 0), Utc(2026, 3, 14, 6, 0)},
      {"weekly", 2, Utc(2026, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 0, 30), Utc(2026, 3, 17, 6, 0)},
      {"weekdays: Friday gives Monday", 3, Utc(2026, 3, 6, 17, 0), Utc(2026, 3, 6, 17, 0, 30), Utc(2026, 3, 9, 17, 0)},
      {"weekends: Sunday gives Saturday", 4, Utc(2026, 3, 8, 9, 0), Utc(2026, 3, 8, 9, 0, 30), Utc(2026, 3, 14, 9, 0)},
      {"weekends: Saturday gives Sunday", 4, Utc(2026, 3, 7, 9, 0), Utc(2026, 3, 7, 9, 0, 30), Utc(2026, 3, 8, 9, 0)},
      {"monthly from the 31st carries to 3 March", 5, Utc(2026, 1, 31, 6, 0), Utc(2026, 1, 31, 6, 1),
       Utc(2026, 3, 3, 6, 0)},
      {"monthly from the 31st in a leap year", 5, Utc(2028, 1, 31, 6, 0), Utc(2028, 1, 31, 6, 1), Utc(2028, 3, 2, 6, 0)},
      {"monthly out of summer time keeps 07:00", 5, Utc(2026, 10, 15, 5, 0), Utc(2026, 10, 15, 5, 1),
       Utc(2026, 11, 15, 6, 0)},
      {"daily into summer time keeps 07:00", 1, Utc(2026, 3, 28, 6, 0), Utc(2026, 3, 28, 6, 1), Utc(2026, 3, 29, 5, 0)},
      {"a skipped 02:30 comes an hour later", 1, Utc(2026, 3, 28, 1, 30), Utc(2026, 3, 28, 1, 31),
       Utc(2026, 3, 29, 1, 30)},
      {"the day after the gap is 02:30 again", 1, Utc(2026, 3, 28, 1, 30), Utc(2026, 3, 29, 1, 31),
       Utc(2026, 3, 30, 0, 30)},
      {"a repeated 02:30 takes the first", 1, Utc(2026, 10, 24, 0, 30), Utc(2026, 10, 24, 0, 31),
       Utc(2026, 10, 25, 0, 30)},
      {"daily thirty years overdue", 1, Utc(1996, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 0, 40), Utc(2026, 3, 11, 6, 0)},
      {"weekly thirty years overdue keeps its Tuesday", 2, Utc(1996, 3, 12, 6, 0), Utc(2026, 3, 10, 6, 0, 40),
       Utc(2026, 3, 17, 6, 0)},
      {"weekdays overdue, found on a Saturday", 3, Utc(1996, 3, 11, 6, 0), Utc(2026, 3, 14, 9, 0),
       Utc(2026, 3, 16, 6, 0)},
      {"weekends overdue, found on a Wednesday", 4, Utc(1996, 3, 10, 6, 0), Utc(2026, 3, 11, 9, 0),
       Utc(2026, 3, 14, 6, 0)},
      {"monthly thirty years overdue, into summer time", 5, Utc(1996, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 0, 40),
       Utc(2026, 4, 10, 5, 0)},
      {"once keeps its time", 0, Utc(2026, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 1), Utc(2026, 3, 10, 6, 0)},
      {"an unknown repeat keeps its time", 9, Utc(2026, 3, 10, 6, 0), Utc(2026, 3, 10, 6, 1), Utc(2026, 3, 10, 6, 0)},
  };
  // The case's text goes with each failure so a wrong result names its rule, such as the skipped
  // 02:30 on 29 March coming back as 03:30 CEST.
  for (const Case& c : cases) {
    EXPECT_EQ(NextScheduledTime(c.time, c.repeat, c.firedAt), c.next) << c.what;
  }
}

// An event fired at each of its times in turn, as the minute's check does,
// across the changes of two zones (New York: EDT from 8 March to 1 November
// 2026, at 02:00 both ways). The clock time is kept; a time the spring
// change skips comes as much later as the change, and only that instant is
// stored, so the event keeps the later clock time from then on unless the
// program was closed over that day. A repeated time fires at its first
// occurrence only.
TEST(SchedulerZones, ChainsOfNextTimesKeepTheClockTimeAcrossDaylightSaving) {
  struct Case {
    const char* what;
    const char* zone;
    int repeat;
    std::int64_t time;
    std::int64_t firstFiredAt;  // then each firing 40 s after its time
    std::vector<const char*> next;  // the local times stored after each firing
  } cases[] = {
      {"daily 02:30 over the spring change", "America/New_York", 1, Utc(2026, 3, 7, 7, 30), Utc(2026, 3, 7, 7, 30, 40),
       {"2026-03-08 03:30 EDT", "2026-03-09 03:30 EDT"}},
      {"daily 02:30, the program closed over the spring change", "America/New_York", 1, Utc(2026, 3, 7, 7, 30),
       Utc(2026, 3, 8, 12, 0), {"2026-03-09 02:30 EDT", "2026-03-10 02:30 EDT"}},
      {"daily 01:30 over the autumn change", "America/New_York", 1, Utc(2026, 10, 31, 5, 30),
       Utc(2026, 10, 31, 5, 30, 40), {"2026-11-01 01:30 EDT", "2026-11-02 01:30 EST", "2026-11-03 01:30 EST"}},
      {"monthly on the 31st at 02:30", "America/New_York", 5, Utc(2026, 1, 31, 7, 30), Utc(2026, 1, 31, 7, 30, 40),
       {"2026-03-03 02:30 EST", "2026-04-03 02:30 EDT"}},
      {"daily 02:30 over the spring change", "Europe/Paris", 1, Utc(2026, 3, 28, 1, 30), Utc(2026, 3, 28, 1, 30, 40),
       {"2026-03-29 03:30 CEST", "2026-03-30 03:30 CEST"}},
      {"daily 02:30 over the autumn change", "Europe/Paris", 1, Utc(2026, 10, 24, 0, 30), Utc(2026, 10, 24, 0, 30, 40),
       {"2026-10-25 02:30 CEST", "2026-10-26 02:30 CET"}},
      {"monthly on the 31st into summer time", "Europe/Paris", 5, Utc(2026, 1, 31, 6, 0), Utc(2026, 1, 31, 6, 0, 40),
       {"2026-03-03 07:00 CET", "2026-04-03 07:00 CEST"}},
      {"monthly on the 31st into winter time", "Europe/Paris", 5, Utc(2026, 7, 31, 5, 0), Utc(2026, 7, 31, 5, 0, 40),
       {"2026-08-31 07:00 CEST", "2026-10-01 07:00 CEST", "2026-11-01 07:00 CET"}},
  };
  // This test has no fixture and switches zones per case, so it saves TZ itself; the text is
  // copied because setenv may overwrite the string getenv returned.
  const char* saved = std::getenv("TZ");
  const std::string kept = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // The zone must be reread after each setenv, or localtime would go on using the previous
    // case's zone.
    tzset();
    // Each next time starts from the one stored before. For example, New York daily 02:30 on 7
    // March meets the skipped hour on 8 March and stores 03:30 EDT; the next step then starts from
    // 03:30 and gives 9 March 03:30.
    std::int64_t time = c.time, firedAt = c.firstFiredAt;
    for (const char* expected : c.next) {
      time = NextScheduledTime(time, c.repeat, firedAt);
      const std::time_t t = static_cast<std::time_t>(time);
      std::tm local{};
      localtime_r(&t, &local);
      char shown[32];
      // The zone abbreviation is printed too, so each expected string also checks which offset is
      // in force at the stored instant.
      std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M %Z", &local);
      EXPECT_STREQ(shown, expected) << c.zone << ", " << c.what;
      // Each later firing comes 40 s after its stored time, as a minute's check finds it a little
      // late.
      firedAt = time + 40;
    }
  }
  // The caller's zone is put back, or left unset, after all cases.
  if (saved) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Only YYYY-MM-DD with two-digit month and day, and H:MM or HH:MM within the day, are read. For
// example, 2026-02-29 is refused because 2026 is not a leap year, while 2028-02-29 is accepted.
TEST_F(ParisTime, DatesAndTimesParseOnlyWhenTheyExist) {
  struct Case {
    const char* date;
    const char* time;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"2026-03-10", "07:00", true, Utc(2026, 3, 10, 6, 0)},
      {"2026-07-01", "7:05", true, Utc(2026, 7, 1, 5, 5)},
      {"2028-02-29", "23:59", true, Utc(2028, 2, 29, 22, 59)},
      {"2026-02-30", "07:00", false, 0},
      {"2026-02-29", "07:00", false, 0},
      {"2026-13-01", "07:00", false, 0},
      {"2026-3-10", "07:00", false, 0},
      {"10/03/2026", "07:00", false, 0},
      {"2026-03-10", "25:00", false, 0},
      {"2026-03-10", "07:60", false, 0},
      {"2026-03-10", "0700", false, 0},
      {"2026-03-10", "", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t value = 0;
    // Each ASCII byte is widened as it stands, which holds for every case text here.
    const std::wstring date(c.date, c.date + std::strlen(c.date)), time(c.time, c.time + std::strlen(c.time));
    EXPECT_EQ(ParseScheduleDateTime(date, time, &value), c.ok) << c.date << " " << c.time;
    // A refused pair's output value is not checked, only that the parse failed.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.date << " " << c.time;
    }
  }
  // 05:00 UTC on 29 March 2026 is 07:00 CEST, the first morning of summer time, so the date and
  // time are formatted in local time after the change.
  EXPECT_EQ(FormatScheduleDate(Utc(2026, 3, 29, 5, 0)), L"2026-03-29");
  EXPECT_EQ(FormatScheduleTime(Utc(2026, 3, 29, 5, 0)), L"07:00");
}

// 2147483647 is the largest int; one more, a minus sign, letters or an empty field all give 0, the
// same as no duration.
TEST(ScheduleForm, DurationsAreUnsignedNumbersThatFitAnInt) {
  EXPECT_EQ(ParseScheduleDuration(L"90"), 90);
  EXPECT_EQ(ParseScheduleDuration(L""), 0);
  EXPECT_EQ(ParseScheduleDuration(L"abc"), 0);
  EXPECT_EQ(ParseScheduleDuration(L"-5"), 0);
  EXPECT_EQ(ParseScheduleDuration(L"2147483647"), 2147483647);
  EXPECT_EQ(ParseScheduleDuration(L"2147483648"), 0);
  EXPECT_EQ(ParseScheduleDuration(L"99999999999999999999"), 0);
}

// Each case must be refused at one field with its message. The empty-name case also spoils the
// date, so the name is reported first.
TEST_F(ParisTime, TheFormRefusesTheFirstFieldAtFaultAndKeepsATimeMovedMeanwhile) {
  // One favourite with id 4; a station id of 9 matches none, as for a favourite deleted while the
  // dialog was open.
  const std::vector<RadioFavorite> favorites = {{4, L"Jazz", L"http://127.0.0.1/jazz", 0, 0}};
  ScheduleForm good;
  good.name = L"Morning";
  good.file = L"/music/a.mp3";
  good.date = L"2026-03-10";
  good.time = L"07:00";
  good.duration = L"90";
  struct Case {
    const char* what;
    void (*change)(ScheduleForm&);
    ScheduleField bad;
    const char* message;
  } cases[] = {
      {"empty name", [](ScheduleForm& f) { f.name.clear(); f.date = L"bad"; }, ScheduleField::Name,
       "Please enter a name."},
      {"radio without a station", [](ScheduleForm& f) { f.source = 1; }, ScheduleField::Station,
       "Please select a radio station."},
      {"a favourite deleted meanwhile", [](ScheduleForm& f) { f.source = 1; f.station_id = 9; },
       ScheduleField::Station, "Please select a radio station."},
      {"empty file", [](ScheduleForm& f) { f.file.clear(); }, ScheduleField::File, "Please select a file."},
      {"a day beyond its month", [](ScheduleForm& f) { f.date = L"2026-02-30"; }, ScheduleField::Date,
       "Please enter a valid date and time."},
      {"an hour past 23", [](ScheduleForm& f) { f.time = L"25:00"; }, ScheduleField::Time,
       "Please enter a valid date and time."},
  };
  // Every case starts from the good form and changes only what the case names.
  for (const Case& c : cases) {
    ScheduleForm f = good;
    c.change(f);
    const ScheduleFormResult r = CheckScheduleForm(f, favorites);
    EXPECT_EQ(r.bad, c.bad) << c.what;
    EXPECT_STREQ(r.message, c.message) << c.what;
  }

  ScheduleForm radio = good;
  radio.source = 1;
  radio.station_id = 4;
  // With a radio source the event takes its path from the favourite's address and keeps its id.
  ScheduleFormResult r = CheckScheduleForm(radio, favorites);
  ASSERT_EQ(r.bad, ScheduleField::None);
  EXPECT_EQ(r.event.source_path, L"http://127.0.0.1/jazz");
  EXPECT_EQ(r.event.radio_station_id, 4);
  EXPECT_EQ(r.event.scheduled_time, Utc(2026, 3, 10, 6, 0));
  EXPECT_EQ(r.event.duration, 90);

  // Untouched date and time keep the stored time; a changed one is read.
  const std::int64_t moved = Utc(2026, 3, 11, 6, 0);
  // The form's date and time equal the text the dialog first showed, so the stored time, which was
  // moved a day on meanwhile, is kept rather than read back from the fields.
  r = CheckScheduleForm(good, favorites, moved, L"2026-03-10", L"07:00");
  EXPECT_EQ(r.event.scheduled_time, moved);
  ScheduleForm changed = good;
  changed.time = L"08:15";
  // 08:15 differs from the shown 07:00, so it is parsed: 08:15 CET on 10 March is 07:15 UTC.
  r = CheckScheduleForm(changed, favorites, moved, L"2026-03-10", L"07:00");
  EXPECT_EQ(r.event.scheduled_time, Utc(2026, 3, 10, 7, 15));
}

}  // namespace
