// The main window's menus made from the tables in resources/menu: the wx
// ids of their commands, their items, and what GTK would not show.
#pragma once

#include <cstddef>

#include "resources/menu.h"

class wxMenu;
class wxMenuBar;

// A command's wx id and back: wx reserves 4999..5999 for its stock ids,
// which GTK may dress with stock labels.
int ToWxId(int command);
int FromWxId(int id);

// Appends the entries from `*index` up to the end of the submenu they are in
// (or of the table); `*index` ends past them.
void FillMenu(wxMenu* menu, const MenuEntry* entries, std::size_t count, std::size_t* index);
// Checks or clears a command's item, when the bar has it and it is checkable.
void CheckMenuItemOf(wxMenuBar* bar, int command, bool checked);
// A popup opened from a key (presets, devices) starts on its checked item,
// else its first: with nothing selected the screen reader says only "menu".
void SelectInitialItem(wxMenu* menu);
// Shows the key texts of the items whose keys GTK refuses as accelerators
// (bare arrows), translated; after the bar is translated.
void ShowRefusedKeyTexts(wxMenuBar* bar);
