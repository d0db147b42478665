# What the accessibility-bus scripts of the window tests share: walking the
# tree a screen reader reads, and waiting until the tree or a report says what
# the test waits for. A script puts tests/support on its path and imports this.
import sys
import time

import pyatspi

LIMIT_SECONDS = 60.0  # only a bound for a script that fails


def children(node):
    return [c for c in node if c is not None]


def wait_until(probe, limit=LIMIT_SECONDS):
    """The first true answer of probe(), asked again until there is one;
    None when there is none within the bound."""
    deadline = time.monotonic() + limit
    while True:
        try:
            answer = probe()
        except Exception:  # the tree changes while it is read
            answer = None
        if answer or time.monotonic() > deadline:
            return answer or None
        time.sleep(0.05)


def find_window(app_name, window_name, showing=False):
    """The top window so named of the application so named, or None."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name == app_name:
            for w in children(app):
                if w.name == window_name and (not showing or w.getState().contains(pyatspi.STATE_SHOWING)):
                    return w
    return None


def labels(node):
    """The names of the labels node is labelled by."""
    return [r.getTarget(i).name for r in node.getRelationSet()
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]


def print_when_done(report, limit=LIMIT_SECONDS):
    """Runs report() (it gives done and its lines) until done, then prints the
    lines and exits 0; exits 1 with the last lines when the bound passed."""
    deadline = time.monotonic() + limit
    while True:
        try:
            done, lines = report()
        except Exception as e:  # the tree changes while it is read
            done, lines = False, ["unreadable: %s" % e]
        if done or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    print("\n".join(lines))
    sys.exit(0 if done else 1)
