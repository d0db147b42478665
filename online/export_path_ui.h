// The save dialog of the online dialogs' export commands.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <string>

// Asks where to save an export under `name`. GTK asks about overwriting the
// name as typed; when `complete` (the extension added) gives another name a
// file already has, the same dialog asks again with that name. Empty when
// cancelled.
std::wstring AskExportPath(wxWindow* parent, const wxString& title, const wxString& name, const wxString& filter,
                           std::wstring (*complete)(const std::wstring&));
