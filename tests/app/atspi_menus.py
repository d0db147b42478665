# Prints the names of the running program's top-level menus, one a line, as
# the accessibility bus gives them to a screen reader; with a menu's name as
# argument, the names of that menu's items instead.
import sys

import pyatspi

from atspi_tree import find_all, top_menus, wait_for_focused_panel

# The menus are complete once the window is up with its panel focused.
frame = wait_for_focused_panel()
if frame is None:
    sys.exit(1)
menus = top_menus(frame)
if len(sys.argv) < 2:
    for m in menus:
        print(m.name)
    sys.exit(0)
for m in menus:
    if m.name == sys.argv[1]:
        for item in find_all(m, lambda n: n.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)):
            print(item.name)
