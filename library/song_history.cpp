/*
 * Backs the Song History dialog without its window: it loads the history into a view, clears it
 * after a Yes/No question, copies one row's title through a clipboard writer it is handed, and
 * formats the time column. The window is reached only through the function pointer stored by
 * SetSongHistoryDialogWindow, so the command does nothing until one is installed.
 */
#include "library/song_history.h"

#include <ctime>

#include "base/text.h"
#include "core/database.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"

namespace {

SongHistoryDialogWindow g_window = nullptr;

}  // namespace

std::wstring SongHistoryTimeText(std::int64_t timestamp) {
  const std::time_t t = static_cast<std::time_t>(timestamp);
  std::tm local{};
  // A time localtime_r cannot convert yields the empty text rather than a wrong date.
  if (!localtime_r(&t, &local)) return {};
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return Utf8ToWide(std::string(text, n));
}

SongHistoryView OpenSongHistoryView() { return SongHistoryView{Database::LoadSongHistory()}; }

bool AskAndClearSongHistory() {
  if (!AskYesNo(Translate("Clear all song history?"), Translate("Song History"))) return false;
  Database::ClearSongHistory();
  return true;
}

bool ClearSongHistoryView(SongHistoryView& view) {
  if (!AskAndClearSongHistory()) return false;
  // What the database holds now: nothing, unless the clear failed.
  view = OpenSongHistoryView();
  return true;
}

bool CopySongHistoryRow(const SongHistoryView& view, int row, SongClipboardWriter write) {
  // Row -1 (no selection) and rows past the view's end are refused before any indexing.
  if (row < 0 || static_cast<std::size_t>(row) >= view.rows()) return false;
  const std::wstring& title = view.title(static_cast<std::size_t>(row));
  if (title.empty() || !write || !write(title)) return false;
  Say("Song copied");
  return true;
}

void SetSongHistoryDialogWindow(SongHistoryDialogWindow window) { g_window = window; }
void ShowSongHistoryDialog() {
  if (g_window) g_window();
}
void SongHistoryCommand(int, LPARAM) { ShowSongHistoryDialog(); }
