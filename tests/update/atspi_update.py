# The update's windows of the running program as a screen reader meets them.
#   atspi_update.py yes       presses Yes in the "Update Available" box
#   atspi_update.py progress  prints the "Downloading Update" dialog: its
#                             role and name, then each label, progress bar
#                             and button, one a line
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from atspi_tree import apps, children, find_all, wait_until  # noqa: E402

DIALOG_ROLES = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)


def dialog_named(name):
    for app in apps():
        for w in children(app):
            if w.getRole() in DIALOG_ROLES and w.name == name and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
    return None


def press_yes():
    box = wait_until(lambda: dialog_named("Update Available"))
    if box is None:
        print("no Update Available box")
        return 1
    yes = wait_until(lambda: next(iter(find_all(box, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                                and n.name.replace("_", "") == "Yes")), None))
    if yes is None:
        print("no Yes button")
        return 1
    yes.queryAction().doAction(0)
    return 0


def read_progress():
    dialog = wait_until(lambda: dialog_named("Downloading Update"))
    if dialog is None:
        print("no Downloading Update dialog")
        return 1
    # Wait until the first progress report has reached the text.
    wait_until(lambda: find_all(dialog, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                and n.name.startswith("Downloading:")))
    print(dialog.getRoleName() + ": " + dialog.name)
    for node in find_all(dialog, lambda n: n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_PROGRESS_BAR,
                                                           pyatspi.ROLE_PUSH_BUTTON)):
        print(node.getRoleName() + ": " + node.name)
    return 0


sys.exit(press_yes() if sys.argv[1:] == ["yes"] else read_progress())
