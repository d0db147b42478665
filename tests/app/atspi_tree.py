# Walking the program's accessible tree as a screen reader sees it.
import time

import pyatspi


def children(node):
    return [c for c in node if c is not None]


def find_all(node, pred, depth=0):
    found = []
    if depth > 12:
        return found
    try:
        if pred(node):
            found.append(node)
    except Exception:
        pass
    for c in children(node):
        found += find_all(c, pred, depth + 1)
    return found


def wait_for_app(name="tallowbrine", tries=100):
    """The accessible application of that name, or None after about ten seconds."""
    for _ in range(tries):
        apps = [a for a in children(pyatspi.Registry.getDesktop(0)) if a.name == name]
        if apps:
            return apps[0]
        time.sleep(0.1)
    return None


def top_menus(node):
    return find_all(node, lambda n: n.getRole() == pyatspi.ROLE_MENU and n.parent.getRole() == pyatspi.ROLE_MENU_BAR)
