#include "player/device_menu_ui.h"

#include <wx/menu.h>
#include <wx/window.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "core/translate.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "player/audio_engine.h"

namespace {

// Menu ids stay out of wx's reserved range; the choice maps back to the item.
constexpr int kFirstMenuId = 20000;

int ShowDeviceMenuPopup(const std::vector<DeviceMenuItem>& items) {
  wxWindow* window = GetMainWindow();
  if (!window) window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (!window) return 0;
  wxMenu menu;
  SetAccessibleName(&menu, wxString(Translate("Output devices")));
  for (std::size_t i = 0; i < items.size(); ++i) {
    wxMenuItem* item = menu.AppendCheckItem(kFirstMenuId + static_cast<int>(i), wxString(items[i].label));
    item->Check(items[i].checked);
  }
  const bool wasHidden = !window->IsShown();
  if (wasHidden) window->Show();
  if (!WaitForOpeningKeyRelease(window)) return 0;
  SelectFirstItemWhenShown(&menu);
  // At the window, not at the pointer: a keyboard user's pointer may be anywhere.
  const int chosen = window->GetPopupMenuSelectionFromUser(menu, wxPoint(0, 0));
  if (wasHidden) window->Hide();
  const int index = chosen - kFirstMenuId;
  if (chosen == wxID_NONE || index < 0 || index >= static_cast<int>(items.size())) return 0;
  return items[index].command;
}

}  // namespace

void InstallDeviceMenuPopup() { SetDeviceMenuPopup(&ShowDeviceMenuPopup); }
