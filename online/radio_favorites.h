// Radio favourites: the list the Internet Radio dialog shows on its first
// page, its keys, the Add Radio Station dialog's rules, import from M3U,
// M3U8 and PLS, export as M3U, and the main window's "add the playing stream".
// Everything here runs on the user-interface thread and speaks its outcome;
// the windows come in through the seams below, so the rules are tested
// without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "online/radio_dialog.h"
#include "platform/desktop/messages.h"

// The favourites list read again from the database.
void RefreshFavoritesList(RadioDialogState& state);

// The Add Radio Station dialog, installed by its window code. `owner` is the
// radio dialog's window, or null for the main window. Add mode: the URL is
// the preset, the dialog stores the station itself (StoreNewStation) and
// answers true once stored. Edit mode: the fields start with name and url,
// and true means OK with the typed texts in them.
enum class StationDialogMode { Add, Edit };
using StationDialogFn = bool (*)(void* owner, StationDialogMode mode, std::wstring* name, std::wstring* url);
void SetStationDialog(StationDialogFn dialog);
// Puts text on the clipboard; false when the clipboard cannot be opened.
using ClipboardWriterFn = bool (*)(const std::wstring& text);
void SetRadioClipboardWriter(ClipboardWriterFn writer);
bool CopyTextToClipboard(const std::wstring& text);

// The Add dialog's OK: the texts as typed, neither trimmed nor tested.
enum class StoreStationResult { Stored, EmptyName, EmptyUrl, Failed };
StoreStationResult StoreNewStation(const std::wstring& name, const std::wstring& url);

// A key on the favourites list, with the selected row (-1 for none).
enum class FavoriteKey { Enter, F2, Delete, CtrlUp, CtrlDown, CtrlC };
struct FavoriteChange {
  bool changed = false;  // the favourites were read again: refill the list
  int select = -1;       // the row to select then; -1: none
};
FavoriteChange OnFavoriteKey(void* owner, RadioDialogState& state, FavoriteKey key, int row);
// Enter, a double click: the favourite alone becomes the playlist and plays.
void PlayFavorite(const RadioDialogState& state, int row);
// The Add button: the playing URL as preset; true when a station was stored.
bool AddFavoriteFromDialog(void* owner, RadioDialogState& state);

// Import: ".pls" (any case, the last "." of the path) reads the file as a
// PLS playlist with its titles; any other file by lines (EXTINF titles).
// Only http(s) entries are stored, at most 1000 from a PLS; an entry whose
// name or URL holds a line break is skipped. Speaks the count, or "No
// stations found to import". True when something was stored (the
// favourites then read again).
bool ImportRadioFavorites(RadioDialogState& state, const std::wstring& path);
// The import's readers, on the file's bytes: name and URL of each entry.
struct ImportedStation {
  std::wstring name;
  std::wstring url;
};
std::vector<ImportedStation> ReadPlsStations(std::string_view bytes);
std::vector<ImportedStation> ReadM3uStations(std::string_view bytes);

// The export file's bytes: BOM, "#EXTM3U", EXTINF and URL lines, CR LF. A
// line break in a name is written as a blank; a favourite whose URL holds
// one is left out (it would read back as other entries).
std::string RadioExportBytes(const std::vector<RadioFavorite>& favorites);
// The Export button's end: writes the favourites listed to path and speaks
// "Exported N stations", or "No favorites to export", or "Failed to write
// file" when any write or the close fails.
bool ExportRadioFavorites(const RadioDialogState& state, const std::wstring& path);
// The save dialog's name with ".m3u" when the typed name has no extension.
std::wstring WithRadioExportExtension(const std::wstring& path);

// Command 113 (Ctrl+D): stores the playing stream after asking its name.
void AddPlayingStreamToFavorites(int offset, LPARAM lParam);
