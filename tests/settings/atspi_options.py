# What a screen reader learns of a notebook dialog of a running program: the
# names of its page tabs, the one selected, and each control showing on the
# selected page with its role, its own name, the labels it is labelled by
# and, for a text field, what it holds.
#
#   atspi_options.py APP WINDOW TAB LINE
#
# Waits until the selected tab is named TAB and its page shows the control
# line LINE (as printed below), then prints "tabs: A|B|...", "selected: TAB" and one line a
# control; exits 1 with the last report when that never happens.
import os
import sys
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from atspi_common import children, find_window, labels  # noqa: E402

# Only a bound for a script that fails: the wait ends on what it waits for.
LIMIT_SECONDS = 60.0
CONTROL_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX,
                 pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                 pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST)

app_name, window_name, wanted_tab, wanted_line = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]


def walk(node, depth, tabs, controls):
    if depth > 16:
        return
    role = node.getRole()
    if role == pyatspi.ROLE_PAGE_TAB:
        tabs.append(node)
    showing = node.getState().contains(pyatspi.STATE_SHOWING)
    if role in CONTROL_ROLES:
        if showing:
            controls.append(node)
        return
    for child in children(node):
        walk(child, depth + 1, tabs, controls)


def report():
    w = find_window(app_name, window_name, showing=True)
    if w is None:
        return None, "no window '%s' of an application '%s'\n" % (window_name, app_name)
    tabs, controls = [], []
    walk(w, 0, tabs, controls)
    selected = [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)]
    lines = ["tabs: %s\n" % "|".join(t.name for t in tabs), "selected: %s\n" % ",".join(selected)]
    for c in controls:
        line = "%s '%s' labelled-by '%s'" % (c.getRoleName(), c.name, ",".join(labels(c)))
        # What a text field holds; never a password field's.
        if c.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY):
            text = c.queryText()
            line += " holding '%s'" % text.getText(0, text.characterCount)
        lines.append(line + "\n")
    ready = selected == [wanted_tab] and (wanted_line + "\n") in lines
    return ready, "".join(lines)


deadline = time.monotonic() + LIMIT_SECONDS
while True:
    try:
        ready, seen = report()
    except Exception as e:  # the tree changes while it is read
        ready, seen = False, "unreadable: %s\n" % e
    if ready or time.monotonic() > deadline:
        break
    time.sleep(0.05)
sys.stdout.write(seen)
sys.exit(0 if ready else 1)
