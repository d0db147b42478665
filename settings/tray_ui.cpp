#include "settings/tray_ui.h"

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <string>
#include <utility>

#include "core/translate.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/status_notifier.h"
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
    // The menu opens while the click is the toolkit's current event: one
    // opened after it (a posted message later) has no trigger, and the
    // button's release closes it at once on an XEmbed tray.
    Bind(wxEVT_TASKBAR_CLICK, [](wxTaskBarIconEvent&) {
      PostedMessage click;
      click.msg = MSG_TRAY_NOTIFY;
      click.wParam = 1;
      click.lParam = static_cast<LPARAM>(WM_RBUTTONUP);
      DeliverMainMessage(std::move(click));
    });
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

wxBitmap IconBitmap(int size) {
  std::string svg = kProgramIconSvg;
  return wxBitmapBundle::FromSVG(svg.data(), wxSize(size, size)).GetBitmap(wxSize(size, size));
}

// The icon as the StatusNotifier item carries it: ARGB32, network order.
StatusNotifierPixmap Pixmap(int size) {
  const wxImage image = IconBitmap(size).ConvertToImage();
  StatusNotifierPixmap p;
  p.width = image.GetWidth();
  p.height = image.GetHeight();
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  p.argb.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
  for (int i = 0; i < p.width * p.height; ++i) {
    p.argb.push_back(alpha ? alpha[i] : 255);
    p.argb.insert(p.argb.end(), rgb + 3 * i, rgb + 3 * i + 3);
  }
  return p;
}

bool AddStatusNotifier() {
  StatusNotifierItemSpec spec;
  spec.id = "tallowbrine";
  spec.title = "Tallowbrine";
  // Hosts pick the size nearest their panel's.
  for (int size : {22, 32, 48}) spec.icons.push_back(Pixmap(size));
  spec.iconName = ProgramIconThemeName();
  for (std::size_t i = 0; i < kTrayMenuCount; ++i) {
    StatusNotifierMenuEntry e;
    e.command = kTrayMenu[i].command;
    if (kTrayMenu[i].label) e.label = TranslateUtf8(kTrayMenu[i].label);
    spec.menu.push_back(e);
  }
  return ShowStatusNotifierItem(spec);
}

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
  wxIcon icon;
  icon.CopyFromBitmap(IconBitmap(size));
  return icon;
}

void InstallTray(wxFrame* frame) {
  g_frame = frame;
  TrayShell shell;
  shell.addIcon = &AddIcon;
  shell.removeIcon = &RemoveIcon;
  shell.trayAvailable = &TrayAvailable;
  shell.addStatusNotifier = &AddStatusNotifier;
  shell.removeStatusNotifier = &RemoveStatusNotifierItem;
  shell.statusNotifierHost = &StatusNotifierHostPresent;
  shell.popupMenu = &PopupMenu;
  shell.hideWindow = &HideWindow;
  shell.showWindow = &ShowWindow;
  shell.windowShown = &WindowShown;
  shell.windowMinimized = &WindowMinimized;
  shell.minimizeWindow = &MinimizeWindow;
  shell.raiseWindow = &RaiseWindow;
  SetTrayShell(shell);
  SetStatusNotifierLostHandler(&OnStatusNotifierLost);
  // Whether a StatusNotifier host is there is asked of the bus once the
  // window is on its way to the screen, and answered later: the start waits
  // for nothing.
  wxTheApp->CallAfter([] { StartStatusNotifier(); });
}
