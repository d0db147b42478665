# The YouTube dialog of the running program from the keyboard, read through
# the accessibility bus: Ctrl+Y, a search, Enter on a result, Download,
# Escape, Ctrl+Y again, an enlarged window, and Help > Clear YouTube cache.
#
#   atspi_youtube.py SPEECH_CAPTURE
#
# Keys go through the X server (xdotool). Each step waits for what it needs
# (a node, a line of the speech capture); a step that never gets there ends
# the script with exit code 1 and a line saying which.
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from atspi_boxes import texts  # noqa: E402
from atspi_tree import apps, children, find_all, focused, wait_for_focused_panel, wait_until  # noqa: E402

capture = sys.argv[1]


def fail(what):
    print("FAILED: " + what)
    for app in apps():
        print("windows: %s" % [(w.getRoleName(), w.name) for w in children(app)])
    print("heard: %r" % heard())
    sys.exit(1)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)


def heard():
    try:
        with open(capture, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def wait_heard(text, times=1):
    if not wait_until(lambda: heard().count(text) >= times):
        fail("never heard %r %d time(s); heard:\n%s" % (text, times, heard()))


def dialog():
    for app in apps():
        for w in children(app):
            if w.name == "YouTube" and w.getRole() == pyatspi.ROLE_DIALOG and \
                    w.getState().contains(pyatspi.STATE_SHOWING):
                return w
    return None


def table(d):
    found = find_all(d, lambda n: n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE))
    return found[0] if found else None


def rows(d):
    t = table(d)
    return t.queryTable().nRows if t is not None else -1


def focus_names(d):
    return [(f.getRoleName(), f.name) for f in focused(d)]


def open_dialog():
    # Without a window manager nobody gives the focus back to the main
    # window when a dialog goes: the script does.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tallowbrine$", "windowfocus", "--sync"], check=True)
    if wait_for_focused_panel() is None:
        fail("the main window does not hold the focus")
    key("ctrl+y")
    d = wait_until(dialog)
    if d is None:
        fail("Ctrl+Y opened no dialog named YouTube")
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^YouTube$", "windowfocus", "--sync"], check=True)
    if not wait_until(lambda: ("text", "Search or paste URL:") in focus_names(d)):
        fail("the focus is not in the edit: %s" % focus_names(d))
    return d


if wait_for_focused_panel() is None:
    fail("the main window never held the focus")

# A search: the list fills from the fake, and the count is said.
d = open_dialog()
subprocess.run(["xdotool", "type", "--delay", "20", "cats"], check=True)
key("Return")
if not wait_until(lambda: rows(d) == 50):
    fail("the list never held 50 rows (%d)" % rows(d))
wait_heard("50 results")

def selected_rows(d):
    return list(table(d).queryTable().getSelectedRows())


# The selection reaching the last row loads more in the background; the
# selection stays where it was.
key("Tab")
if not wait_until(lambda: any(r == "table cell" for r, _ in focus_names(d)) or
                  table(d).getState().contains(pyatspi.STATE_FOCUSED)):
    fail("Tab did not reach the list: %s" % focus_names(d))
key("End")
wait_heard("50 more loaded")
if not wait_until(lambda: rows(d) == 100 and selected_rows(d) == [49]):
    fail("after the load: %d rows, selected %s" % (rows(d), selected_rows(d)))

# Space only selects the first row; Enter plays it once, from the cache.
key("Home")
if not wait_until(lambda: selected_rows(d) == [0]):
    fail("Home selected %s" % selected_rows(d))
key("space")
if not wait_until(lambda: selected_rows(d) == [0]):
    fail("Space selected %s" % selected_rows(d))
if "Playing" in heard():
    fail("Space played the row")
key("Return")
wait_heard("Playing from cache")

# Download, two tabs on (the list, Load More, Download).
key("Tab", "Tab")
key("space")
wait_heard("Downloaded: Title 0.m4a")
if heard().count("Playing from cache") != 1:
    fail("Enter in the list played %d times" % heard().count("Playing from cache"))

# Escape destroys it; Ctrl+Y opens it again, empty.
key("Escape")
if not wait_until(lambda: dialog() is None):
    fail("Escape left the dialog open")
d = open_dialog()
if rows(d) != 0:
    fail("the dialog opened again with %d rows" % rows(d))

# Enlarged, the three buttons stay on one row at the bottom.
subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^YouTube$", "windowsize", "--sync", "900", "700"], check=True)


def button_rows():
    buttons = [b for b in find_all(d, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON) if b.name]
    ext = [b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for b in buttons]
    frame = d.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return len(buttons), set(e.y for e in ext), frame, ext


def enlarged():
    n, ys, frame, ext = button_rows()
    return n == 3 and len(ys) == 1 and frame.height >= 650 and min(e.y for e in ext) > frame.y + frame.height - 80


if not wait_until(enlarged):
    fail("buttons after enlarging: %s" % (button_rows(),))
key("Escape")
if not wait_until(lambda: dialog() is None):
    fail("Escape left the dialog open")

# Help > Clear YouTube cache: the question, Yes, the count.
subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tallowbrine$", "windowfocus", "--sync"], check=True)
if wait_for_focused_panel() is None:
    fail("the main window did not take the focus back")
key("alt+h")


def clear_item():
    for app in apps():
        for item in find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and
                             n.name.startswith("Clear YouTube cache")):
            if item.getState().contains(pyatspi.STATE_SHOWING):
                return item
    return None


def box(text_start):
    for app in apps():
        for w in children(app):
            if w.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and w.name == "Clear YouTube cache" and \
                    w.getState().contains(pyatspi.STATE_SHOWING):
                if any(t.startswith(text_start) for t in texts(w)):
                    return w
    return None


if wait_until(clear_item) is None:
    fail("the Help menu shows no Clear YouTube cache item")
# Keys, not the item's action: the action's call returns only once the
# boxes it opens are closed. The item's mnemonic is its own in the menu, so
# one press chooses it.
key("c")


def focus_box():
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Clear YouTube cache$",
                    "windowfocus", "--sync"], check=True)


if wait_until(lambda: box("Clear all cached YouTube audio?")) is None:
    fail("no question box: %s" % [(w.getRoleName(), texts(w)) for app in apps() for w in children(app)])
focus_box()
# No holds the focus in a question that removes something: Yes by its mnemonic.
key("alt+y")
done = wait_until(lambda: box("Removed "))
if done is None:
    fail("no count box")
print("count: " + [t for t in texts(done) if t.startswith("Removed ")][0])
focus_box()
key("Return")
if not wait_until(lambda: box("Removed ") is None):
    fail("the count box stayed open")
print("done")
