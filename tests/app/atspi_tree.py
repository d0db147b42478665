# Walking the program's accessible tree as a screen reader sees it.
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from atspi_common import children, wait_until  # noqa: E402,F401 (the scripts take them from here too)


def find_all(node, pred, depth=0, skip=None):
    """Every node below node (itself included) for which pred holds; the
    subtrees of nodes for which skip holds are not entered."""
    found = []
    if depth > 12:
        return found
    try:
        if pred(node):
            found.append(node)
        if skip is not None and skip(node):
            return found
    except Exception:
        pass
    for c in children(node):
        found += find_all(c, pred, depth + 1, skip)
    return found


def apps(name="tallowbrine"):
    """The accessible applications of that name: a program that just ended
    may still be listed beside the one that runs."""
    return [a for a in children(pyatspi.Registry.getDesktop(0)) if a.name == name]


def wait_for_app(name="tallowbrine"):
    """The accessible application of that name, or None."""
    return wait_until(lambda: next(iter(apps(name)), None))


def main_frame(app):
    frames = [f for f in children(app) if f.getRole() == pyatspi.ROLE_FRAME and f.name == "Tallowbrine"]
    return frames[0] if len(frames) == 1 else None


def focused(node):
    """The focused nodes below node, the menus left out (they hold no focus
    while closed, and they are most of the tree)."""
    return find_all(node, lambda n: n.getState().contains(pyatspi.STATE_FOCUSED),
                    skip=lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)


def wait_for_focused_panel():
    """The program's main frame once its panel named Tallowbrine holds the
    focus, so keys pressed from now on reach it; None when it never does."""
    def probe():
        for app in apps():
            try:
                frame = main_frame(app)
                if frame is not None and [f.name for f in focused(frame)] == ["Tallowbrine"]:
                    return frame
            except Exception:  # an application that is going away
                pass
        return None
    return wait_until(probe)


def top_menus(node):
    return find_all(node, lambda n: n.getRole() == pyatspi.ROLE_MENU and n.parent.getRole() == pyatspi.ROLE_MENU_BAR)
