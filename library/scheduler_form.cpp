/*
 * Converts between the event dialog's text fields and a stored event. Times are shown as local
 * "YYYY-MM-DD" and "HH:MM" and parsed back strictly through LocalTimeToUnix; the duration is read
 * as plain digits. CheckScheduleForm checks a ScheduleForm in the order name, source, date and
 * time, filling result.event as it goes. It returns at the first field at fault with that field
 * and its message.
 */
#include "library/scheduler_form.h"

#include <climits>
#include <ctime>

#include <fmt/xchar.h>

#include "library/scheduler.h"

namespace {

std::tm LocalFields(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // localtime_r is the POSIX thread-safe form; it writes the local fields into `local`.
  localtime_r(&t, &local);
  return local;
}

// Exactly `count` ASCII digits from `at`; -1 otherwise.
int Digits(const std::wstring& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return -1;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs month 1 to 12; the caller checks the range before calling, through the short-circuit in
// its condition.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Only spaces and tabs are trimmed; an all-blank text gives "".
std::wstring Trimmed(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return L"";
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

std::wstring FormatScheduleDate(std::int64_t time) {
  const std::tm t = LocalFields(time);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return fmt::format(L"{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::wstring FormatScheduleTime(std::int64_t time) {
  const std::tm t = LocalFields(time);
  return fmt::format(L"{:02}:{:02}", t.tm_hour, t.tm_min);
}

bool ParseScheduleDateTime(const std::wstring& dateText, const std::wstring& timeText, std::int64_t* out) {
  const std::wstring date = Trimmed(dateText);
  const std::wstring time = Trimmed(timeText);
  // "2024-03-05" passes; "2024-3-05" or "2024/03/05" is refused.
  if (date.size() != 10 || date[4] != L'-' || date[7] != L'-') return false;
  const int year = Digits(date, 0, 4), month = Digits(date, 5, 2), day = Digits(date, 8, 2);
  // A -1 from Digits fails these bounds. Days are checked against the real month, so "2023-02-29"
  // is refused rather than rolled on to 1 March.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  // "7:05" is as clear as "07:05".
  const std::size_t colon = time.find(L':');
  // The colon must be at index 1 or 2 and be followed by exactly two digits: "7:05" and "07:05"
  // pass, while "705", "7:5" and "07:05:00" fail.
  if (colon == std::wstring::npos || colon < 1 || colon > 2 || time.size() != colon + 3) return false;
  const int hour = Digits(time, 0, colon), minute = Digits(time, colon + 1, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  // Zero-initialised, so the seconds are 0.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  const std::int64_t result = LocalTimeToUnix(t);
  if (result < 0) return false;
  *out = result;
  return true;
}

// Empty text, any non-digit, or a value above INT_MAX gives 0, which the dialog presents as no
// limit: "90" gives 90, "1.5" gives 0. The check after each digit keeps `value` within long long.
int ParseScheduleDuration(const std::wstring& text) {
  if (text.empty()) return 0;
  long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    value = value * 10 + (c - L'0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

ScheduleFormResult CheckScheduleForm(const ScheduleForm& form, const std::vector<RadioFavorite>& favorites,
                                     std::int64_t keptTime, const std::wstring& shownDate,
                                     const std::wstring& shownTime) {
  ScheduleFormResult result;
  ScheduledEvent& e = result.event;
  if (form.name.empty()) {
    result.bad = ScheduleField::Name;
    result.message = "Please enter a name.";
    return result;
  }
  e.name = form.name;
  e.action = form.action;
  e.source_type = form.source;
  // Any source other than File, including -1 for none selected, is handled as radio.
  if (form.source != static_cast<int>(ScheduleSource::File)) {
    const RadioFavorite* chosen = nullptr;
    for (const RadioFavorite& f : favorites) {
      if (f.id == form.station_id) chosen = &f;
    }
    // Saved without its URL, the event could never play.
    if (form.station_id < 0 || !chosen) {
      result.bad = ScheduleField::Station;
      result.message = "Please select a radio station.";
      return result;
    }
    // The event stores the station's URL as its path, together with the station id.
    e.radio_station_id = chosen->id;
    e.source_path = chosen->url;
  } else {
    if (form.file.empty()) {
      result.bad = ScheduleField::File;
      result.message = "Please select a file.";
      return result;
    }
    e.radio_station_id = 0;
    e.source_path = form.file;
  }
  // When neither field was edited, the stored instant is kept without re-parsing the shown minute
  // text. A negative keptTime always parses.
  if (keptTime >= 0 && form.date == shownDate && form.time == shownTime) {
    e.scheduled_time = keptTime;
  } else if (!ParseScheduleDateTime(form.date, form.time, &e.scheduled_time)) {
    std::int64_t ignored = 0;
    // The focus goes to the field at fault: the date when it alone cannot be read.
    const bool dateReads = ParseScheduleDateTime(form.date, L"12:00", &ignored);
    result.bad = dateReads ? ScheduleField::Time : ScheduleField::Date;
    result.message = "Please enter a valid date and time.";
    return result;
  }
  e.repeat_type = form.repeat;
  e.enabled = form.enabled;
  e.duration = ParseScheduleDuration(form.duration);
  e.stop_action = form.stop;
  return result;
}
