# What a screen reader is told of the popup menu the program shows.
#
#   atspi_popup_menu.py APP
#
# Waits until a showing menu of application APP has a selected item, the
# item a screen reader reads as the menu opens, then prints "selected NAME"
# and one line "item NAME" for every item of that menu. Exits 1 when no item
# is ever selected (the line then says what was found).
import os
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from atspi_common import children, print_when_done  # noqa: E402

ITEM_ROLES = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM)

app_name = sys.argv[1]


def showing_menus(node, found, depth=0):
    if depth > 12:
        return
    role = node.getRole()
    # The menu bar's menus are left out: only a popup is looked for.
    if role == pyatspi.ROLE_MENU_BAR:
        return
    if role == pyatspi.ROLE_MENU and node.getState().contains(pyatspi.STATE_SHOWING):
        found.append(node)
    for c in children(node):
        showing_menus(c, found, depth + 1)


def report():
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name != app_name:
            continue
        menus = []
        for w in children(app):
            showing_menus(w, menus)
        for menu in menus:
            items = [c for c in children(menu) if c.getRole() in ITEM_ROLES]
            chosen = [i for i in items if i.getState().contains(pyatspi.STATE_SELECTED) or
                      i.getState().contains(pyatspi.STATE_FOCUSED)]
            if chosen:
                return True, ["selected %s" % chosen[0].name] + ["item %s" % i.name for i in items]
        return False, ["%d showing menus, none with a selected item" % len(menus)]
    return False, ["no application '%s'" % app_name]


print_when_done(report)
