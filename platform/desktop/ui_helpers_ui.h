// Small helpers every window shares: what the screen reader is told about a
// control, and file-dialog filters that match whatever the case of a name.
#pragma once

#include <atk/atk.h>
#include <wx/string.h>

class wxWindow;

// wx on GTK has no accessibility API of its own: these set the control's ATK
// name and role. Harmless before the control is realised or without ATK.
// A control GTK draws inside a scrolled window (wxDataViewCtrl, wxListBox, a
// multi-line wxTextCtrl) is named on the widget that takes the focus.
void SetAccessibleName(wxWindow* window, const wxString& name);
void SetAccessibleRole(wxWindow* window, AtkRole role);

// A wx filter ("Text|*.txt|All|*") whose patterns match any case: GTK
// matches with case, and "SONG.MP3" must show under "*.mp3". Display texts
// stay as they are.
wxString CaseFoldedFilter(const wxString& filter);
