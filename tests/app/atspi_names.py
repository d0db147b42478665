# Waits until a window of the running program holds an object with each of
# the given names (a table cell, a drop-down's item, a label; on any page of
# a notebook, showing or not), then prints "found"; else prints the names it
# read and exits 1.
#
#   atspi_names.py WINDOW NAME...
import sys

import pyatspi

from atspi_tree import apps, children, find_all, wait_until

window_name, wanted = sys.argv[1], sys.argv[2:]


def names():
    for app in apps():
        for w in children(app):
            if w.name == window_name and w.getState().contains(pyatspi.STATE_SHOWING):
                return set(n.name for n in find_all(w, lambda n: bool(n.name)))
    return set()


seen = wait_until(lambda: names() if all(n in names() for n in wanted) else None)
if seen is None:
    print("not all of %s in '%s': %s" % (wanted, window_name, sorted(names())))
    sys.exit(1)
print("found")
