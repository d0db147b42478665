# Help > Test YouTube playback in the running program, from the keyboard,
# and its box as the accessibility bus gives it.
#
#   atspi_ytdlp_test.py EXPECTED_PATH
#
# Prints the texts of the box ("text: ..." lines), then closes it with
# Return. Exits 1, saying where, when a step never gets what it waits for.
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from atspi_boxes import texts  # noqa: E402
from atspi_tree import apps, children, find_all, wait_for_focused_panel, wait_until  # noqa: E402

expected_path = sys.argv[1]
CAPTION = "Test YouTube playback"


def fail(what):
    print("FAILED: " + what)
    for app in apps():
        print("windows: %s" % [(w.getRoleName(), w.name) for w in children(app)])
    sys.exit(1)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)


def box():
    for app in apps():
        for w in children(app):
            if w.name == CAPTION and w.getState().contains(pyatspi.STATE_SHOWING) and \
                    any(expected_path in t for t in texts(w)):
                return w
    return None


def menu_item():
    for app in apps():
        for item in find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == CAPTION):
            if item.getState().contains(pyatspi.STATE_SHOWING):
                return item
    return None


subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tallowbrine$", "windowfocus", "--sync"], check=True)
if wait_for_focused_panel() is None:
    fail("the main window never held the focus")
key("alt+h")
if wait_until(menu_item) is None:
    fail("the Help menu shows no %s item" % CAPTION)
# The item's mnemonic; its action would not return while the box is open.
key("t")
b = wait_until(box)
if b is None:
    fail("no box naming %s" % expected_path)
if b.getRole() != pyatspi.ROLE_ALERT:
    fail("the box is a %s" % b.getRoleName())
for t in texts(b):
    print("text: " + t)
subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % CAPTION, "windowfocus", "--sync"],
               check=True)
key("Return")
if not wait_until(lambda: box() is None):
    fail("the box stayed open")
print("done")
