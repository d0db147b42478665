// The file types the player opens from the file manager: a desktop entry of
// ours named after the ProgID, and our id first in [Default Applications] of
// mimeapps.list for the MIME types of 49 extensions. Every other program's
// associations are kept as they are. User-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/desktop/desktop_id.h"

// The desktop-file id: the launcher's own.
inline constexpr const char* kFileTypesDesktopId = kDesktopEntryFile;

// The MIME types an extension (".mp3") stands for; one type may serve
// several extensions. Empty for an extension not registered
// (the registered column of core/media_extensions).
std::vector<std::string> MimeTypesForExtension(const std::string& extension);

// True when each of the extension's MIME types names our id first (exact case).
bool IsExtensionAssociated(const std::string& extension);
// Claims (or, when it is ours, gives back) one extension, then refreshes the desktop.
void SetFileTypeAssociation(const std::string& extension, bool registerIt);
// Start-up and the Options dialog: claims what is not ours in one write,
// rewrites the entry when it no longer names this executable, and refreshes
// the desktop's caches once, only when a file of theirs changed. An
// installed copy whose launcher the system's folders hold names that one
// and writes no entry of its own.
void RegisterAllFileTypes();
// Takes our id away where it is first; the desktop entry stays.
void UnregisterAllFileTypes();

// The desktop entry naming `executable`: a launcher (shown in the menus,
// matched to the window) or only the file types' handler (hidden). Every
// MIME type of the table, each once, in table order.
std::string DesktopEntryText(const std::string& executable, bool launcher);
std::vector<std::string> AllFileMimeTypes();

// The Exec value for an executable: the path, quoted by the Desktop Entry
// rules only when it holds a character they reserve, then " %F".
std::string DesktopExecLine(const std::string& executable);
// The program an Exec value (as written in the file) starts, read by the
// same rules: the value's escapes, then the first word's quotes; "%%" is "%".
std::string ExecProgram(const std::string& value);
// A path may register only when it names an existing executable regular
// file and holds no control characters and no "%" (which GIO cannot launch).
bool IsRegistrableExecutable(const std::string& path);

// [Default Applications] of `text` with our id put first (claim) or taken
// away where it is first (release) for each type; every other line, group
// and comment as it was.
std::string MergeDefaultApplications(const std::string& text, const std::vector<std::string>& mimeTypes, bool claim);

// The refresh after a batch: the desktop entry and our MIME package changed.
// The default runs update-desktop-database and update-mime-database off this
// thread. Tests count the calls; null restores the default.
using FileTypesRefresher = void (*)(bool entryChanged, bool mimePackageChanged);
void SetFileTypesRefresherForTesting(FileTypesRefresher refresher);
