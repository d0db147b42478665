# Prints the role of the running program's first dialog, then the names of its
# push buttons, one a line, as the accessibility bus gives them.
import sys

import pyatspi

from atspi_tree import apps, children, find_all, wait_until

DIALOG_ROLES = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_ALERT)


def probe():
    for app in apps():
        for w in children(app):
            if w.getRole() in DIALOG_ROLES and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
    return None


dialog = wait_until(probe)
if dialog is None:
    print("no dialog of the program showed")
    sys.exit(1)
# The buttons are all there once the dialog is shown and one of them is named.
buttons = wait_until(lambda: [b for b in find_all(dialog, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON) if b.name])
print(dialog.getRoleName())
for name in sorted(set(b.name for b in buttons or [])):
    print(name)
