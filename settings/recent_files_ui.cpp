/*
 * Rebuilds the Recent Files submenu of the first menu from RecentFiles. The submenu is found by
 * its translated caption and emptied, then refilled with up to kMaxRecentFiles entries, or with a
 * disabled "(Empty)" item.
 */
#include "settings/recent_files_ui.h"

#include <wx/menu.h>

#include "core/recent_files.h"
#include "core/translate.h"

void UpdateRecentFilesMenu(wxMenuBar* bar) {
  if (!bar || bar->GetMenuCount() == 0) return;
  wxMenu* file = bar->GetMenu(0);
  const wxString caption(Translate("Recent &Files"));
  wxMenu* recent = nullptr;
  for (wxMenuItem* item : file->GetMenuItems()) {
    // The match uses the translated label, so if no item carries that caption the menu is left
    // unchanged.
    if (item->GetSubMenu() && item->GetItemLabel() == caption) {
      recent = item->GetSubMenu();
      break;
    }
  }
  if (!recent) return;
  while (recent->GetMenuItemCount() > 0) recent->Destroy(recent->FindItemByPosition(0));
  if (RecentFiles.empty()) {
    recent->Append(wxID_ANY, wxString(Translate("(Empty)")))->Enable(false);
    return;
  }
  // Item i gets the command first plus i, so its offset is the index into RecentFiles.
  for (int i = 0; i < static_cast<int>(RecentFiles.size()) && i < kMaxRecentFiles; ++i)
    recent->Append(IDM_RECENT_FILE_FIRST + i, wxString(RecentFileMenuText(i)));
}
