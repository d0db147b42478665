#include "app/menu_bar_ui.h"

#include <gtk/gtk.h>
#include <wx/menu.h>

#include <cstring>

#include "core/translate.h"

// wx reserves 4999..5999 for its stock ids, which GTK may dress with stock
// labels; our ids in that range (the device menu) are moved past it.
constexpr int kWxReservedFirst = 4999;
constexpr int kWxReservedLast = 5999;
constexpr int kWxIdOffset = 20000;

int ToWxId(int command) {
  return command >= kWxReservedFirst && command <= kWxReservedLast ? command + kWxIdOffset : command;
}
int FromWxId(int id) {
  return id >= kWxReservedFirst + kWxIdOffset && id <= kWxReservedLast + kWxIdOffset ? id - kWxIdOffset : id;
}

void CheckMenuItemOf(wxMenuBar* bar, int command, bool checked) {
  if (wxMenuItem* item = bar->FindItem(ToWxId(command))) {
    if (item->IsCheckable()) item->Check(checked);
  }
}

void SelectInitialItem(wxMenu* menu) {
  if (!menu || !menu->m_menu || !GTK_IS_MENU_SHELL(menu->m_menu)) return;
  GtkMenuShell* shell = GTK_MENU_SHELL(menu->m_menu);
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsCheckable() && item->IsChecked() && item->IsEnabled() && item->GetMenuItem()) {
      gtk_menu_shell_select_item(shell, item->GetMenuItem());
      return;
    }
  }
  gtk_menu_shell_select_first(shell, TRUE);
}

void FillMenu(wxMenu* menu, const MenuEntry* entries, std::size_t count, std::size_t* index) {
  while (*index < count) {
    const MenuEntry& e = entries[(*index)++];
    switch (e.kind) {
      case MenuEntryKind::Item:
        if (e.command == 0) {
          // "(Empty)": wx needs a real id; shown disabled.
          menu->Append(wxWindow::NewControlId(), wxString::FromUTF8(e.label))->Enable(false);
        } else {
          menu->Append(ToWxId(e.command), wxString::FromUTF8(e.label));
        }
        break;
      case MenuEntryKind::CheckItem:
        menu->AppendCheckItem(ToWxId(e.command), wxString::FromUTF8(e.label));
        break;
      case MenuEntryKind::Separator:
        menu->AppendSeparator();
        break;
      case MenuEntryKind::SubmenuBegin: {
        const char* label = e.label;
        auto* sub = new wxMenu;
        FillMenu(sub, entries, count, index);
        menu->AppendSubMenu(sub, wxString::FromUTF8(label));
        break;
      }
      case MenuEntryKind::SubmenuEnd:
        return;
    }
  }
}

// GTK takes no bare arrow as a menu accelerator, so those items would show no
// key at all, and the screen reader would read none. Their key text is set as
// display only; the char hook does the work. wx then keeps their labels
// without the key text, which the text lookup does not know: they are
// translated from the table's whole label here.
void ShowRefusedKeyTexts(wxMenuBar* bar) {
  static const struct {
    const char* text;
    guint keyval;
  } kBare[] = {{"Left", GDK_KEY_Left}, {"Right", GDK_KEY_Right}, {"Up", GDK_KEY_Up}, {"Down", GDK_KEY_Down}};
  for (std::size_t m = 0; m < kMainMenuCount; ++m) {
    for (std::size_t i = 0; i < kMainMenu[m].count; ++i) {
      const MenuEntry& e = kMainMenu[m].entries[i];
      if (!e.label || e.command == 0) continue;
      const char* tab = std::strchr(e.label, '\t');
      if (!tab) continue;
      for (const auto& bare : kBare) {
        if (std::strcmp(tab + 1, bare.text) != 0) continue;
        wxMenuItem* item = bar->FindItem(ToWxId(e.command));
        if (item) item->SetItemLabel(wxString(Translate(e.label)));
        GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
        GtkWidget* child = widget && GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
        if (child && GTK_IS_ACCEL_LABEL(child)) {
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), bare.keyval, static_cast<GdkModifierType>(0));
        }
      }
    }
  }
}
