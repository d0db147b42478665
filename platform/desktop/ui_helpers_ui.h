// Small helpers every window shares: what the screen reader is told about a
// control, file-dialog filters that match whatever the case of a name, the
// OK and Cancel row, and putting a text on the clipboard.
#pragma once

#include <atk/atk.h>
#include <wx/string.h>

#include <string>

class wxButton;
class wxMenu;
class wxSizer;
class wxWindow;

// wx on GTK has no accessibility API of its own: these set the control's ATK
// name and role. Harmless before the control is realised or without ATK.
// A control GTK draws inside a scrolled window (wxDataViewCtrl, wxListBox, a
// multi-line wxTextCtrl) is named on the widget that takes the focus.
void SetAccessibleName(wxWindow* window, const wxString& name);
// The ATK object the screen reader reads for `window` (null without one).
AtkObject* AccessibleOf(wxWindow* window);
void SetAccessibleRole(wxWindow* window, AtkRole role);
// A popup menu's name, which the screen reader says as it opens ("Effect
// presets menu"); GTK leaves it unnamed.
void SetAccessibleName(wxMenu* menu, const wxString& name);
// Before a popup menu: when the key that opened it is still held, waits,
// answering events, until that key is up. A screen reader still handling the
// key's release when the popup activates takes the popup for the window
// already active and reads its first item without the menu's name. A popup
// opened by a late answer, an accessibility action or a key already up opens
// at once. False for a repeat of the key another popup waits for: that
// request is dropped.
bool WaitForOpeningKeyRelease(wxWindow* window);
// The popup's first item is selected as it shows, so the screen reader reads
// it whatever opened the popup (GTK selects it only for a key press).
void SelectFirstItemWhenShown(wxMenu* menu);

// A wx filter ("Text|*.txt|All|*") whose patterns match any case: GTK
// matches with case, and "SONG.MP3" must show under "*.mp3". Display texts
// stay as they are.
wxString CaseFoldedFilter(const wxString& filter);

// OK and Cancel at the right of a row added to `parent` (expanded, with
// `flags` and `border` as for wxSizer::Add), created now so they come next in
// the tab order, OK first and the default button for Enter. Answers OK, for
// a dialog that checks its fields before it closes.
wxButton* AddOkCancelRow(wxWindow* dialog, wxSizer* parent, int flags, int border);

// Puts `text` on the clipboard; false when the clipboard cannot be opened or
// does not take it.
bool WriteClipboardText(const std::wstring& text);
