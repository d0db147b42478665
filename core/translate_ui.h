// Translation of windows and menus in place, through the text lookup.
#pragma once

class wxWindow;
class wxMenu;
class wxMenuBar;

// Translates the text of each child control (an edit box's content too),
// then the window's caption. Children of plain containers (panels, static
// boxes) are visited as well, since wx layouts nest controls in them, and so
// are the pages of a notebook, whose tab texts are translated too.
void TranslateDialog(wxWindow* dialog);
// Translates every item, recursively into submenus; labels are looked up
// whole, with their "\tKey" text.
void TranslateMenu(wxMenu* menu);
void TranslateMenu(wxMenuBar* bar);
