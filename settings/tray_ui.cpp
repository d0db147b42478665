#include "settings/tray_ui.h"

#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <string>

#include "core/translate.h"
#include "platform/desktop/messages.h"
#include "resources/icon.h"
#include "settings/tray.h"

namespace {

wxFrame* g_frame = nullptr;

// Clicks go through the hub as MSG_TRAY_NOTIFY, and menu choices as the
// commands they name: the icon's events do not reach the frame.
class TrayIcon : public wxTaskBarIcon {
 public:
  TrayIcon() {
    // GTK's status icon activates on a single click; a double click may come too.
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [](wxTaskBarIconEvent&) { Notify(WM_LBUTTONDBLCLK); });
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [](wxTaskBarIconEvent&) { Notify(WM_LBUTTONDBLCLK); });
    Bind(wxEVT_TASKBAR_CLICK, [](wxTaskBarIconEvent&) { Notify(WM_RBUTTONUP); });
    Bind(wxEVT_MENU, [](wxCommandEvent& e) { PostMainMessage(WM_COMMAND, static_cast<WPARAM>(e.GetId()), 0); });
  }

 private:
  static void Notify(unsigned what) { PostMainMessage(MSG_TRAY_NOTIFY, 1, static_cast<LPARAM>(what)); }
};

TrayIcon* g_icon = nullptr;

bool AddIcon() {
  if (!g_icon) g_icon = new TrayIcon;
  return g_icon->SetIcon(ProgramIcon(22), "Tallowbrine");
}

void RemoveIcon() {
  if (!g_icon) return;
  g_icon->RemoveIcon();
  g_icon->Destroy();
  g_icon = nullptr;
}

void PopupMenu() {
  if (!g_icon) return;
  wxMenu menu;
  for (std::size_t i = 0; i < kTrayMenuCount; ++i) {
    if (kTrayMenu[i].command == 0) {
      menu.AppendSeparator();
    } else {
      menu.Append(kTrayMenu[i].command, wxString(Translate(kTrayMenu[i].label)));
    }
  }
  g_icon->PopupMenu(&menu);
}

bool TrayAvailable() { return wxTaskBarIcon::IsAvailable(); }

void HideWindow() {
  if (g_frame) g_frame->Hide();
}
void ShowWindow() {
  if (g_frame) g_frame->Show();
}
bool WindowShown() { return g_frame && g_frame->IsShown(); }
bool WindowMinimized() { return g_frame && g_frame->IsIconized(); }
void MinimizeWindow(bool minimize) {
  if (g_frame) g_frame->Iconize(minimize);
}
void RaiseWindow() {
  if (!g_frame) return;
  g_frame->Raise();
}

}  // namespace

wxIcon ProgramIcon(int size) {
  std::string svg = kProgramIconSvg;
  wxBitmapBundle bundle = wxBitmapBundle::FromSVG(svg.data(), wxSize(size, size));
  wxIcon icon;
  icon.CopyFromBitmap(bundle.GetBitmap(wxSize(size, size)));
  return icon;
}

void InstallTray(wxFrame* frame) {
  g_frame = frame;
  TrayShell shell;
  shell.addIcon = &AddIcon;
  shell.removeIcon = &RemoveIcon;
  shell.trayAvailable = &TrayAvailable;
  shell.popupMenu = &PopupMenu;
  shell.hideWindow = &HideWindow;
  shell.showWindow = &ShowWindow;
  shell.windowShown = &WindowShown;
  shell.windowMinimized = &WindowMinimized;
  shell.minimizeWindow = &MinimizeWindow;
  shell.raiseWindow = &RaiseWindow;
  SetTrayShell(shell);
}
