#include "library/song_history.h"

#include <ctime>

#include "base/text.h"
#include "core/database.h"
#include "core/shell_ops.h"
#include "core/translate.h"

namespace {

SongHistoryDialogWindow g_window = nullptr;

}  // namespace

std::wstring SongHistoryTimeText(std::int64_t timestamp) {
  const std::time_t t = static_cast<std::time_t>(timestamp);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return Utf8ToWide(std::string(text, n));
}

bool AskAndClearSongHistory() {
  if (!AskYesNo(Translate("Clear all song history?"), Translate("Song History"))) return false;
  Database::ClearSongHistory();
  return true;
}

void SetSongHistoryDialogWindow(SongHistoryDialogWindow window) { g_window = window; }
void ShowSongHistoryDialog() {
  if (g_window) g_window();
}
void SongHistoryCommand(int, LPARAM) { ShowSongHistoryDialog(); }
