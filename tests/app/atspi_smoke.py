# Reads the running program's accessible tree as a screen reader does and
# checks what a user of one needs: the frame, the menus with their items and
# shortcuts, the focused panel and the status bar's text.
import sys

import pyatspi

from atspi_tree import children, find_all, main_frame, top_menus, wait_for_app, wait_for_focused_panel

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def accelerator(item):
    try:
        action = item.queryAction()
        return action.getKeyBinding(0).split(";")[-1]
    except Exception:
        return ""


# Read once the window is up and its panel has the focus; when the focus
# never comes, the checks below say where it is.
frame = wait_for_focused_panel()
if frame is None:
    app = wait_for_app()
    frame = main_frame(app) if app is not None else None
    if frame is None:
        print("no accessible application 'tallowbrine' with a frame")
        sys.exit(1)
app = frame.parent

frames = [f for f in children(app) if f.getRole() == pyatspi.ROLE_FRAME and f.name == "Tallowbrine"]
check(len(frames) == 1, "one frame named Tallowbrine")

menus = top_menus(frame)
check([m.name for m in menus] == ["File", "Playback", "Video", "Help"], "menus: %s" % [m.name for m in menus])

expected_counts = {"File": 19, "Playback": 22, "Video": 11, "Help": 10}
expected_keys = {
    ("File", "Open..."): "<Primary>o",
    ("File", "Add Folder..."): "<Primary><Shift>o",
    ("File", "Options..."): "<Primary>comma",
    ("File", "Exit"): "<Alt>F4",
    ("Playback", "Play/Pause"): "space",
    ("Playback", "Shuffle"): "h",
    ("Playback", "Speak Total"): "<Primary><Shift>t",
    ("Playback", "Seek Backward"): "Left",
    ("Playback", "Volume Down"): "Down",
    ("Video", "Fullscreen"): "F11",
    ("Help", "Manual"): "F1",
}
for menu in menus:
    entries = children(menu)
    check(len(entries) == expected_counts.get(menu.name, -1),
          "%s has %d entries (with separators)" % (menu.name, len(entries)))
    for item in entries:
        key = (menu.name, item.name)
        if key in expected_keys:
            check(accelerator(item) == expected_keys[key], "%s/%s shortcut %r" % (menu.name, item.name, accelerator(item)))
            del expected_keys[key]
check(not expected_keys, "items not found: %s" % list(expected_keys))

shuffle = find_all(frame, lambda n: n.getRole() == pyatspi.ROLE_CHECK_MENU_ITEM and n.name == "Shuffle")
check(len(shuffle) == 1, "Shuffle is a check item")

focused = find_all(frame, lambda n: n.getState().contains(pyatspi.STATE_FOCUSED))
check([f.name for f in focused] == ["Tallowbrine"], "focus: %s" % [(f.getRoleName(), f.name) for f in focused])

bars = find_all(frame, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
check(len(bars) == 1, "one status bar")
if bars:
    texts = [c.queryText().getText(0, -1) for c in children(bars[0])]
    check(texts[:2] == ["--:-- / --:--", "Vol: 100%"], "status bar text: %s" % texts)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
