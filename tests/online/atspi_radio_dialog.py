# What a screen reader finds on the shown page of the Internet Radio dialog.
#
#   atspi_radio_dialog.py APP WINDOW PAGE ROWS...
#
# Waits until the page tab PAGE is selected and the tables shown hold ROWS
# rows between them (one number a table, in order), then prints one line for
# each shown node with a name or a role a user acts on ("ROLE NAME"), and a
# line "row TEXT" for every row of a table. Nodes that are not showing (the
# other page, closed menus) are left out with everything below them. Exits 1
# when that state is never reached (the lines then say what was found).
import os
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from atspi_common import children, find_window, print_when_done  # noqa: E402

TABLE_ROLES = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)
# Roles a user reaches or acts on: each needs a name.
CONTROL_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT,
                 pyatspi.ROLE_ENTRY, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
                 pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_LIST) + TABLE_ROLES

app_name, window_name, page = sys.argv[1], sys.argv[2], sys.argv[3]
wanted_rows = [int(n) for n in sys.argv[4:]]


def walk(node, lines, rows, selected, depth=0):
    state = node.getState()
    if not state.contains(pyatspi.STATE_SHOWING) or depth > 20:
        return
    role = node.getRole()
    if role == pyatspi.ROLE_PAGE_TAB and state.contains(pyatspi.STATE_SELECTED):
        selected.append(node.name)
    if role in TABLE_ROLES:
        table = node.queryTable()
        lines.append("%s %s" % (node.getRoleName(), node.name))
        rows.append(table.nRows)
        for r in range(table.nRows):
            cell = table.getAccessibleAt(r, 0)
            lines.append("row %s" % (cell.name if cell is not None else "<none>"))
        return  # the header and the cells are read through the table
    if role in CONTROL_ROLES or node.name:
        lines.append("%s %s" % (node.getRoleName(), node.name))
    for c in children(node):
        walk(c, lines, rows, selected, depth + 1)


def report():
    w = find_window(app_name, window_name)
    if w is None:
        return False, ["no window '%s' of an application '%s'" % (window_name, app_name)]
    lines, rows, selected = [], [], []
    for c in children(w):
        walk(c, lines, rows, selected)
    return selected == [page] and rows == wanted_rows, lines


print_when_done(report)
