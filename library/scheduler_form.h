// The Add/Edit Scheduled Event dialog's values, read and checked without the
// window: what the fields hold, turned into the event to store or into the
// first field that refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/database.h"

// The fields of the dialog, as the user left them. Rows are the lists'
// selections (-1 for none), which are the stored values.
struct ScheduleForm {
  std::wstring name;
  int action = 0;
  int source = 0;
  std::wstring file;
  int station_id = -1;  // the chosen favourite's id; -1 when none is chosen
  std::wstring date;    // YYYY-MM-DD
  std::wstring time;    // HH:MM, 24-hour
  int repeat = 0;
  bool enabled = true;
  std::wstring duration;
  int stop = 0;
};

enum class ScheduleField { None, Name, Station, File, Date, Time };

struct ScheduleFormResult {
  ScheduleField bad = ScheduleField::None;  // the field to fix, None when the event is ready
  const char* message = nullptr;            // its warning text (a text key)
  ScheduledEvent event;                     // the event to store (id and last_run untouched)
};

// The texts the date and time fields show for a Unix time, in local time.
std::wstring FormatScheduleDate(std::int64_t time);
std::wstring FormatScheduleTime(std::int64_t time);
// The local date and clock time as Unix seconds (seconds 0); false when the
// texts do not parse or name a day that does not exist.
bool ParseScheduleDateTime(const std::wstring& date, const std::wstring& time, std::int64_t* out);
// Minutes: an unsigned decimal number; 0 when it is not one or does not fit
// a signed 32-bit integer.
int ParseScheduleDuration(const std::wstring& text);

// Checks in the dialog's order (name, source, date and time) and builds the
// event. `favorites` is read afresh at saving: a favourite deleted meanwhile
// counts as none chosen. `keptTime`, when not -1, is the time stored for the
// event now, used when the date and time texts are still `shownDate` and
// `shownTime` (the engine may have moved it while the dialog was open).
ScheduleFormResult CheckScheduleForm(const ScheduleForm& form, const std::vector<RadioFavorite>& favorites,
                                     std::int64_t keptTime = -1, const std::wstring& shownDate = L"",
                                     const std::wstring& shownTime = L"");
