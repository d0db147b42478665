# What a screen reader learns of the keyboard lists in one window of a running
# program: the name and label of every table, and the focused row.
#
#   atspi_keyboard_list.py APP WINDOW ROW
#
# Waits until row ROW of a table holds the focus, then prints one line a table
# ("table NAME labelled-by LABELS") and one line a focused row ("focused ROW
# TEXT"); exits 1 when row ROW never gets the focus (the lines then say where
# it is).
import os
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from atspi_common import children, find_window, labels, print_when_done  # noqa: E402

TABLE_ROLES = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)

app_name, window_name, wanted_row = sys.argv[1], sys.argv[2], int(sys.argv[3])


def tables(node, depth=0):
    """The tables below node; their rows are not walked (there may be thousands)."""
    if node.getRole() in TABLE_ROLES:
        return [node]
    if depth > 12:
        return []
    return [t for c in children(node) for t in tables(c, depth + 1)]


def scanned_rows(table):
    """Every row of a short table; around the wanted row and at the top of a
    long one, where a caret that went astray would be."""
    rows = table.nRows
    if rows <= 200:
        return range(rows)
    return sorted(set(range(min(rows, 20))) | set(range(max(0, wanted_row - 20), min(rows, wanted_row + 21))))


def report():
    w = find_window(app_name, window_name)
    if w is None:
        return False, ["no window '%s' of an application '%s'" % (window_name, app_name)]
    lines = []
    focused_rows = []
    for t in tables(w):
        lines.append("table %s labelled-by %s" % (t.name, ",".join(labels(t))))
        table = t.queryTable()
        for row in scanned_rows(table):
            cell = table.getAccessibleAt(row, 0)
            if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
                focused_rows.append(row)
                lines.append("focused %d %s" % (row, cell.name))
    return focused_rows == [wanted_row], lines


print_when_done(report)
