# What a screen reader learns of the controls of one window of a running
# program: one line a control that is showing, with its role, its own name
# and the names of the labels it is labelled by; with "rows", each table's
# rows follow it, one line a row: its cells' names and whether the row is
# selected and holds the focus (the row a screen reader reads).
#
#   atspi_controls.py APP WINDOW EXPECTED [rows [LIMIT_SECONDS]]
#
# Reads until the report equals EXPECTED (the tree is still being built or
# changed when the script starts), then prints it; exits 1 with the last
# report when it never does.
import os
import sys
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from atspi_common import children, find_window, labels  # noqa: E402

# Only a bound for a script that fails: the wait ends on what it waits for.
LIMIT_SECONDS = 60.0
CONTROL_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PUSH_BUTTON,
                 pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON,
                 pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST)

app_name, window_name, expected = sys.argv[1], sys.argv[2], sys.argv[3]
with_rows = len(sys.argv) > 4 and sys.argv[4] == "rows"
if len(sys.argv) > 5:
    LIMIT_SECONDS = float(sys.argv[5])
TABLE_ROLES = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)


def controls(node, depth=0):
    """The showing controls below node, in the tree's order; what a control
    holds (rows, a combo box's menu) is not walked."""
    if depth > 14 or not node.getState().contains(pyatspi.STATE_SHOWING):
        return []
    if node.getRole() in CONTROL_ROLES:
        return [node]
    return [c for child in children(node) for c in controls(child, depth + 1)]


def report():
    w = find_window(app_name, window_name, showing=True)
    if w is None:
        return "no window '%s' of an application '%s'\n" % (window_name, app_name)
    lines = []
    for c in controls(w):
        lines.append("%s '%s' labelled-by '%s'\n" % (c.getRoleName(), c.name, ",".join(labels(c))))
        if with_rows and c.getRole() in TABLE_ROLES:
            lines.extend(rows(c.queryTable()))
    return "".join(lines)


def rows(table):
    lines = []
    for row in range(table.nRows):
        cells = [table.getAccessibleAt(row, column) for column in range(table.nColumns)]
        states = cells[0].getState()
        marks = "".join(" " + name for name, state in (("selected", pyatspi.STATE_SELECTED),
                                                       ("focused", pyatspi.STATE_FOCUSED))
                        if states.contains(state))
        lines.append("  row %d %s%s\n" % (row, " ".join("'%s'" % c.name for c in cells), marks))
    return lines


deadline = time.monotonic() + LIMIT_SECONDS
while True:
    try:
        seen = report()
    except Exception as e:  # the tree changes while it is read
        seen = "unreadable: %s\n" % e
    if seen == expected or time.monotonic() > deadline:
        break
    time.sleep(0.05)
sys.stdout.write(seen)
sys.exit(0 if seen == expected else 1)
