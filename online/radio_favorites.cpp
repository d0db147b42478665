/*
 * Manages the radio favourites kept in the database: the dialog's key actions on the list, adding
 * the playing stream, importing M3U or PLS files and exporting M3U. Each action works on the
 * RadioDialogState's favourites vector, which RefreshFavoritesList replaces with a fresh database
 * read after every stored change, so rows chosen afterwards point into the new list. The station
 * dialog and the clipboard come through two function pointers that window code installs, and every
 * action tests the pointer before calling it. Outcomes are spoken rather than returned as text.
 */
#include "online/radio_favorites.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <cstdio>
#include <utility>

#include "base/file_names.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/playlist_files.h"
#include "library/text_decoding.h"
#include "player/transport.h"

namespace {

// Cap on stations taken from one PLS file; it counts stations kept, not entries read, so skipped
// non-http entries do not use it up.
constexpr std::size_t kMaxImportedStations = 1000;
// M3U lines are cut at this many bytes, so a 5000-byte line before its newline is read as 4095
// bytes and then the other 905 with the newline.
constexpr std::size_t kMaxLineBytes = 4095;

// Null until the window code installs them; every caller tests for null, so a missing seam turns
// its action into a no-op.
StationDialogFn g_station_dialog = nullptr;
ClipboardWriterFn g_clipboard = nullptr;

// False for -1 and for a row that a refresh has made stale.
bool Listed(const RadioDialogState& state, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < state.favorites.size();
}

// The explicit length 3 keeps the NUL in the set; a plain C-string view would end before it.
bool HoldsLineBreak(std::wstring_view text) {
  return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos;
}

// Trims only spaces and tabs; a text of nothing but blanks becomes empty.
std::wstring TrimBlanks(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const auto last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

// The line reader's decoding: strict UTF-8, else Windows-1252.
std::wstring DecodeLine(std::string_view line) { return DecodePlaylistText(line); }

// Only trailing CR and LF are dropped, which removes the chunk's own newline and the CR of a CR LF
// ending.
std::string_view TrimLine(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

// Reads in 64 KiB blocks; ok is set only when the file opened and the reads ended without a stream
// error.
std::string ReadWholeFile(const std::wstring& path, bool* ok) {
  std::string bytes;
  *ok = false;
  std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "rbe");
  if (!f) return bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  *ok = !std::ferror(f);
  std::fclose(f);
  return bytes;
}

}  // namespace

void SetStationDialog(StationDialogFn dialog) { g_station_dialog = dialog; }
void SetRadioClipboardWriter(ClipboardWriterFn writer) { g_clipboard = writer; }
// False both when no writer is installed and when the writer itself fails.
bool CopyTextToClipboard(const std::wstring& text) { return g_clipboard && g_clipboard(text); }

void RefreshFavoritesList(RadioDialogState& state) { state.favorites = Database::LoadRadioFavorites(); }

// The name is tested first, so both fields empty gives EmptyName; any non-negative insert answer
// counts as stored.
StoreStationResult StoreNewStation(const std::wstring& name, const std::wstring& url) {
  if (name.empty()) return StoreStationResult::EmptyName;
  if (url.empty()) return StoreStationResult::EmptyUrl;
  return Database::InsertRadioFavorite(name, url) >= 0 ? StoreStationResult::Stored : StoreStationResult::Failed;
}

// The playlist becomes this single URL, so track 0 is the favourite.
void PlayFavorite(const RadioDialogState& state, int row) {
  if (!Listed(state, row)) return;
  ReplacePlaylist({state.favorites[row].url});
  PlayTrack(0, true);
}

// An unlisted row returns the default change, false with -1, and nothing runs.
FavoriteChange OnFavoriteKey(void* owner, RadioDialogState& state, FavoriteKey key, int row) {
  FavoriteChange change;
  if (!Listed(state, row)) return change;
  // A copy, because RefreshFavoritesList replaces the vector and the id, name and URL must survive
  // the re-read.
  const RadioFavorite favorite = state.favorites[row];
  std::vector<RadioFavorite>& favorites = state.favorites;
  switch (key) {
    case FavoriteKey::Enter:
      PlayFavorite(state, row);
      break;
    case FavoriteKey::F2: {
      std::wstring name = favorite.name;
      std::wstring url = favorite.url;
      // A missing dialog or a cancel leaves the favourites untouched and unrefreshed.
      if (!g_station_dialog || !g_station_dialog(owner, StationDialogMode::Edit, &name, &url)) break;
      name = TrimBlanks(name);
      url = TrimBlanks(url);
      // Fields that trim to nothing, or a failed update, also end here with no change.
      if (name.empty() || url.empty() || !Database::UpdateRadioFavorite(favorite.id, name, url)) break;
      Say("Station updated");
      RefreshFavoritesList(state);
      // Keeps the edited row when it still exists, else the last row; an emptied list gives size
      // minus one, which is -1.
      change = {true, Listed(state, row) ? row : static_cast<int>(favorites.size()) - 1};
      break;
    }
    case FavoriteKey::Delete: {
      if (!Database::DeleteRadioFavorite(favorite.id)) break;
      Say("Station removed");
      RefreshFavoritesList(state);
      const int count = static_cast<int>(favorites.size());
      // Deleting row 4 of 5 leaves count 4, so row 4 is past the end and row 3 is selected; an
      // empty list selects none.
      change = {true, count == 0 ? -1 : (row < count ? row : count - 1)};
      break;
    }
    case FavoriteKey::CtrlUp:
    case FavoriteKey::CtrlDown: {
      const int to = key == FavoriteKey::CtrlUp ? row - 1 : row + 1;
      if (!Listed(state, to)) break;
      std::swap(favorites[row], favorites[to]);
      // The order is saved from the swapped vector before the re-read, so the reload returns the
      // new order.
      Database::SaveRadioSortOrder(favorites);
      RefreshFavoritesList(state);
      change = {true, to};
      // Checked again because the re-read list may be shorter than before.
      if (!Listed(state, to)) break;
      std::wstring said = favorites[to].name;
      // Moving row 2 up gives to 1 and says the name followed by "moved below" and row 0's name;
      // reaching row 0 says "moved to top".
      if (to > 0 && Listed(state, to - 1))
        said += Translate(" moved below ") + favorites[to - 1].name;
      else
        said += Translate(" moved to top");
      SpeakWString(said, true);
      break;
    }
    case FavoriteKey::CtrlC:
      // Spoken only when the clipboard write succeeded.
      if (CopyTextToClipboard(favorite.url)) Say("URL copied");
      break;
  }
  return change;
}

// The URL is preset only when the current playlist entry is a URL; the dialog stores the station
// itself, so a true answer only needs the list re-read.
bool AddFavoriteFromDialog(void* owner, RadioDialogState& state) {
  std::wstring name;
  std::wstring url;
  const int current = PlayerState.current_index;
  if (current >= 0 && static_cast<std::size_t>(current) < Playlist.size() && IsUrl(Playlist[current]))
    url = Playlist[current];
  if (!g_station_dialog || !g_station_dialog(owner, StationDialogMode::Add, &name, &url)) return false;
  RefreshFavoritesList(state);
  Say("Station added");
  return true;
}

// Both parameters are unused. The duplicate test ignores case and reads the database rather than
// any dialog state.
void AddPlayingStreamToFavorites(int, LPARAM) {
  const int current = PlayerState.current_index;
  if (current < 0 || static_cast<std::size_t>(current) >= Playlist.size()) {
    Say("No stream playing");
    return;
  }
  std::wstring url = Playlist[current];
  if (!IsUrl(url)) {
    Say("Not a stream");
    return;
  }
  for (const RadioFavorite& favorite : Database::LoadRadioFavorites()) {
    if (EqualsNoCase(favorite.url, url)) {
      Say("Stream already in favorites");
      return;
    }
  }
  std::wstring name;
  // A null owner places the dialog over the main window.
  if (g_station_dialog && g_station_dialog(nullptr, StationDialogMode::Add, &name, &url)) Say("Station added");
}

// Non-http entries are skipped; the title goes through TruncateUtf16 with 511, and the file URL
// names the station when that leaves it empty.
std::vector<ImportedStation> ReadPlsStations(std::string_view bytes) {
  std::vector<ImportedStation> stations;
  for (PlsEntry& entry : ParsePlsEntries(bytes)) {
    if (stations.size() >= kMaxImportedStations) break;
    if (!IsHttpUrl(entry.file)) continue;
    std::wstring name = TruncateUtf16(entry.title, 511);
    if (name.empty()) name = entry.file;
    stations.push_back({std::move(name), std::move(entry.file)});
  }
  return stations;
}

std::vector<ImportedStation> ReadM3uStations(std::string_view bytes) {
  std::vector<ImportedStation> stations;
  // A UTF-8 byte order mark is dropped so the first line can still match a tag.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::wstring pending;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Lines as a fixed 4096-byte buffer reads them: a longer line comes as several.
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < kMaxLineBytes) {
      if (bytes[end++] == '\n') break;
    }
    const std::string_view raw = TrimLine(bytes.substr(pos, end - pos));
    pos = end;
    // Blank lines and lines holding a NUL byte are skipped and keep the pending title.
    if (raw.empty() || raw.find('\0') != std::string_view::npos) continue;
    const std::wstring line = DecodeLine(raw);
    // The tag match ignores case; the title is whatever follows the first comma after the tag,
    // minus leading blanks, and an EXTINF without a comma keeps the earlier title.
    if (line.size() >= 8 && EqualsNoCase(std::wstring_view(line).substr(0, 8), L"#EXTINF:")) {
      const auto comma = line.find(L',', 8);
      if (comma != std::wstring::npos) {
        const auto start = line.find_first_not_of(L" \t", comma + 1);
        pending = start == std::wstring::npos ? std::wstring() : line.substr(start);
      }
    } else if (line[0] == L'#') {
      // other tags keep the pending title
    } else if (IsHttpUrl(line)) {
      // Clearing after each URL stops a title from naming a later URL.
      stations.push_back({pending.empty() ? line : pending, line});
      pending.clear();
    } else {
      // Any other non-tag line also drops the title it followed.
      pending.clear();
    }
  }
  return stations;
}

bool ImportRadioFavorites(RadioDialogState& state, const std::wstring& path) {
  bool read = false;
  const std::string bytes = ReadWholeFile(path, &read);
  std::vector<ImportedStation> stations;
  // A failed read leaves the list empty, which ends as "No stations found to import".
  if (read) stations = PathExtension(path) == L".pls" ? ReadPlsStations(bytes) : ReadM3uStations(bytes);
  int stored = 0;
  for (const ImportedStation& station : stations) {
    // Such entries would write back as several lines on export, so they are never stored.
    if (HoldsLineBreak(station.name) || HoldsLineBreak(station.url)) continue;
    if (Database::InsertRadioFavorite(station.name, station.url) >= 0) ++stored;
  }
  if (stored == 0) {
    Say("No stations found to import");
    return false;
  }
  RefreshFavoritesList(state);
  // The spoken count is of stations stored, which can be fewer than those read.
  SpeakWString(fmt::sprintf(std::wstring(TranslateCount("Imported %d stations", stored)), stored), true);
  return true;
}

// Every entry gets duration -1 and its name; the BOM and CR LF endings match what ReadM3uStations
// accepts on import.
std::string RadioExportBytes(const std::vector<RadioFavorite>& favorites) {
  std::string out = "\xEF\xBB\xBF#EXTM3U\r\n";
  for (const RadioFavorite& favorite : favorites) {
    if (HoldsLineBreak(favorite.url)) continue;
    std::wstring name = favorite.name;
    for (wchar_t& c : name)
      if (c == L'\r' || c == L'\n' || c == L'\0') c = L' ';
    out += "#EXTINF:-1,";
    out += WideToUtf8(name);
    out += "\r\n";
    out += WideToUtf8(favorite.url);
    out += "\r\n";
  }
  return out;
}

bool ExportRadioFavorites(const RadioDialogState& state, const std::wstring& path) {
  if (state.favorites.empty()) {
    Say("No favorites to export");
    return false;
  }
  const std::string bytes = RadioExportBytes(state.favorites);
  // The UTF-8 form of the path is handed to fopen.
  std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "wbe");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A failing flush or close also counts, since buffered bytes may only be written then.
    if (std::fflush(f) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
  }
  if (!ok) {
    Say("Failed to write file");
    return false;
  }
  int written = 0;
  // The same URL test as RadioExportBytes, so the spoken count matches the entries written.
  for (const RadioFavorite& favorite : state.favorites)
    if (!HoldsLineBreak(favorite.url)) ++written;
  SpeakWString(fmt::sprintf(std::wstring(TranslateCount("Exported %d stations", written)), written), true);
  return true;
}

std::wstring WithRadioExportExtension(const std::wstring& path) { return WithPlaylistExtension(path, false); }
