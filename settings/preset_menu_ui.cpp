// The preset popup menu and the save-preset dialog.
#include "settings/preset_menu_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "audio/presets.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "settings/preset_menu.h"
#include "settings/text_prompt_ui.h"

namespace {

// Any result other than OK leaves *typed untouched and reports a cancel.
bool AskPresetName(std::wstring* typed) {
  TextPromptDialog dialog(GetOwnerWindow(), IDD_SAVE_PRESET, "Save Effect Preset", "Preset &name:", IDC_PRESET_NAME, 300,
                          127);
  if (dialog.ShowModal() != wxID_OK) return false;
  *typed = dialog.Text();
  return true;
}

void ShowPresetMenu(const PresetMenu& model) {
  wxWindow* frame = GetMainWindow();
  // Without a main window, or when the wait returns false, no menu appears.
  if (!frame || !WaitForOpeningKeyRelease(frame)) return;
  wxMenu menu;
  SetAccessibleName(&menu, wxString(Translate("Effect presets")));
  for (const PresetMenuItem& item : model.load) {
    // Command 0 marks the placeholder, which gets a fresh id and is disabled so it cannot be
    // chosen.
    if (item.command == 0) {
      wxMenuItem* grayed = menu.Append(wxID_ANY, wxString(item.label));
      grayed->Enable(false);
    } else {
      menu.Append(item.command, wxString(item.label));
    }
  }
  if (!model.remove.empty()) {
    menu.AppendSeparator();
    // The top menu takes ownership of the submenu once it is appended, so it is freed along with
    // that menu.
    auto* sub = new wxMenu;
    for (const PresetMenuItem& item : model.remove) sub->Append(item.command, wxString(item.label));
    menu.AppendSubMenu(sub, wxString(Translate("&Delete preset")));
  }
  menu.AppendSeparator();
  menu.Append(model.saveNew.command, wxString(model.saveNew.label));
  SelectFirstItemWhenShown(&menu);
  // Beside the pointer when it is over the window, else near its top-left
  // corner (the key was pressed with the pointer elsewhere).
  const wxPoint mouse = wxGetMousePosition();
  wxPoint at(20, 40);
  // PopupMenu takes client coordinates, so a pointer at screen (500,300) over a client area
  // starting at (400,200) becomes (100,100).
  if (frame->GetScreenRect().Contains(mouse)) at = frame->ScreenToClient(mouse);
  frame->PopupMenu(&menu, at);
}

}  // namespace

// Connects this file's prompt and menu functions to the seam.
void InstallPresetWindows() { SetPresetWindows(&AskPresetName, &ShowPresetMenu); }
