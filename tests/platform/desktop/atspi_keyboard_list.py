# What a screen reader learns of the keyboard lists in one window of a running
# program: the name and label of every table, and the focused row.
#
#   atspi_keyboard_list.py APP WINDOW ROW
#
# Waits until row ROW of a table holds the focus, then prints one line a table
# ("table NAME labelled-by LABELS") and one line a focused row ("focused ROW
# TEXT"); exits 1 when row ROW never gets the focus (the lines then say where
# it is).
import sys
import time

import pyatspi

# Only a bound for a script that fails: the wait ends on what it waits for.
LIMIT_SECONDS = 60.0
TABLE_ROLES = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)

app_name, window_name, wanted_row = sys.argv[1], sys.argv[2], int(sys.argv[3])


def children(node):
    return [c for c in node if c is not None]


def tables(node, depth=0):
    """The tables below node; their rows are not walked (there may be thousands)."""
    if node.getRole() in TABLE_ROLES:
        return [node]
    if depth > 12:
        return []
    return [t for c in children(node) for t in tables(c, depth + 1)]


def window():
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name == app_name:
            for w in children(app):
                if w.name == window_name:
                    return w
    return None


def scanned_rows(table):
    """Every row of a short table; around the wanted row and at the top of a
    long one, where a caret that went astray would be."""
    rows = table.nRows
    if rows <= 200:
        return range(rows)
    return sorted(set(range(min(rows, 20))) | set(range(max(0, wanted_row - 20), min(rows, wanted_row + 21))))


def report():
    w = window()
    if w is None:
        return False, ["no window '%s' of an application '%s'" % (window_name, app_name)]
    lines = []
    focused_rows = []
    for t in tables(w):
        labels = [r.getTarget(i).name for r in t.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]
        lines.append("table %s labelled-by %s" % (t.name, ",".join(labels)))
        table = t.queryTable()
        for row in scanned_rows(table):
            cell = table.getAccessibleAt(row, 0)
            if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
                focused_rows.append(row)
                lines.append("focused %d %s" % (row, cell.name))
    return focused_rows == [wanted_row], lines


deadline = time.monotonic() + LIMIT_SECONDS
while True:
    try:
        done, lines = report()
    except Exception as e:  # the tree changes while it is read
        done, lines = False, ["unreadable: %s" % e]
    if done or time.monotonic() > deadline:
        break
    time.sleep(0.05)
print("\n".join(lines))
sys.exit(0 if done else 1)
