// Main menu 100 as data: top-level menus, items in order, separators and the
// Recent Files submenu. Labels carry their "\tKey" text, which the text
// lookup matches whole and the screen reader reads as the item's shortcut.
#pragma once

#include <cstddef>

enum class MenuEntryKind { Item, CheckItem, Separator, SubmenuBegin, SubmenuEnd };

struct MenuEntry {
  MenuEntryKind kind;
  const char* label;  // English; null for separators and submenu ends
  int command;        // 0 for separators, submenus and the "(Empty)" item
};

struct MenuTop {
  const char* label;
  const MenuEntry* entries;
  std::size_t count;
};

extern const MenuTop kMainMenu[];
extern const std::size_t kMainMenuCount;

// The video window's right-click menu.
extern const MenuEntry kVideoPopupMenu[];
extern const std::size_t kVideoPopupMenuCount;
