# Walking the program's accessible tree as a screen reader sees it.
import time

import pyatspi

# Only a bound for a script that fails: every wait ends on what it waits for.
LIMIT_SECONDS = 60.0


def children(node):
    return [c for c in node if c is not None]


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


def wait_until(probe):
    """The first true answer of probe(), asked again until there is one;
    None when there is none within the bound."""
    deadline = time.monotonic() + LIMIT_SECONDS
    while True:
        try:
            answer = probe()
        except Exception:  # the tree changes while it is read
            answer = None
        if answer or time.monotonic() > deadline:
            return answer or None
        time.sleep(0.05)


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
