# Prints the names of the running program's top-level menus, one a line, as
# the accessibility bus gives them to a screen reader.
import sys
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


for _ in range(100):
    apps = [a for a in children(pyatspi.Registry.getDesktop(0)) if a.name == "tallowbrine"]
    if apps:
        break
    time.sleep(0.1)
else:
    sys.exit(1)
menus = find_all(apps[0], lambda n: n.getRole() == pyatspi.ROLE_MENU and n.parent.getRole() == pyatspi.ROLE_MENU_BAR)
for m in menus:
    print(m.name)
