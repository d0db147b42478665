# The mnemonics of one window of a running program as a screen reader gets
# them (each control's key binding, "<Alt>d"), and the letters two controls
# share: Alt with that letter would reach only one of them.
#
#   atspi_mnemonics.py APP WINDOW        a dialog: the controls outside its
#                                        notebooks, then those of each page
#                                        with them (hidden ones too: a row the
#                                        dialog shows later counts)
#   atspi_mnemonics.py APP --menus       each menu of the window's menu bar,
#                                        the bar's own titles included
#   atspi_mnemonics.py APP --popup       the popup menu that shows
#
# Prints one line a clash ("Scheduler: d: Date, Radio"), then "controls N"
# (how many mnemonics were read, so a window read empty shows); exits 1 on a
# clash or when the window never shows.
import sys

import pyatspi

from atspi_common import children, wait_until

SHOW_ALL = False  # every letter, not only the shared ones (to choose a free one)
MENU_ITEM_ROLES = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU)


def app_windows(app_name):
    return [w for app in children(pyatspi.Registry.getDesktop(0)) if app.name == app_name for w in children(app)]


def key_of(node):
    """The letter of a node's mnemonic, lower case, or None. Menu items give
    "mnemonic;path;accelerator", controls "<Alt>d"."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return None
    for i in range(action.nActions):
        binding = action.getKeyBinding(i) or ""
        first = binding.split(";")[0]
        if first.startswith("<Alt>"):
            first = first[len("<Alt>"):]
        if len(first) == 1 or (first and "<" not in first):
            return first.lower()
    return None


def name_of(node):
    """The label that names a control (a drop-down's own name is its value),
    else its own name."""
    for r in node.getRelationSet():
        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY and r.getNTargets():
            return r.getTarget(0).name
    return node.name or node.getRoleName()


def clashes(where, nodes):
    seen = {}
    for n in nodes:
        k = key_of(n)
        if k:
            seen.setdefault(k, []).append(name_of(n))
    lines = ["%s: %s: %s" % (where, k, ", ".join(names)) for k, names in sorted(seen.items())
             if len(names) > 1 or SHOW_ALL]
    return lines, sum(len(v) for v in seen.values())


def walk(node, depth=0):
    """(outside pages, {page name: nodes}) below node; menus of combo boxes
    and the rows of tables are not entered."""
    outside, pages = [], {}
    if depth > 16:
        return outside, pages
    for c in children(node):
        role = c.getRole()
        if role == pyatspi.ROLE_PAGE_TAB:
            outside.append(c)  # the tab itself
            inner, nested = walk(c, depth + 1)
            pages[c.name] = inner
            for name, nodes in nested.items():
                pages[c.name + " > " + name] = inner + nodes
            continue
        outside.append(c)
        if role in (pyatspi.ROLE_MENU, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_COMBO_BOX):
            continue
        inner, nested = walk(c, depth + 1)
        outside += inner
        pages.update(nested)
    return outside, pages


def report_dialog(window):
    outside, pages = walk(window)
    if not pages:
        return clashes(window.name, outside)
    lines, count = [], 0
    for page, nodes in pages.items():
        l, c = clashes("%s > %s" % (window.name, page), outside + nodes)
        lines += l
        count += c
    return lines, count


def menu_items(menu):
    return [c for c in children(menu) if c.getRole() in MENU_ITEM_ROLES]


def report_menus(frame):
    bars = []

    def find(node, depth=0):
        if depth > 8:
            return
        for c in children(node):
            if c.getRole() == pyatspi.ROLE_MENU_BAR:
                bars.append(c)
            elif c.getRole() not in (pyatspi.ROLE_MENU,):
                find(c, depth + 1)

    find(frame)
    lines, count = [], 0
    for bar in bars:
        tops = menu_items(bar)
        l, c = clashes("menu bar", tops)
        lines, count = lines + l, count + c
        todo = [t for t in tops if t.getRole() == pyatspi.ROLE_MENU]
        while todo:
            menu = todo.pop(0)
            items = menu_items(menu)
            l, c = clashes(menu.name, items)
            lines, count = lines + l, count + c
            todo += [i for i in items if i.getRole() == pyatspi.ROLE_MENU]
    return lines, count


def main():
    global SHOW_ALL
    SHOW_ALL = "--all" in sys.argv
    app_name, what = sys.argv[1], sys.argv[2]
    if what == "--menus":
        def probe():
            frames = [w for w in app_windows(app_name) if w.getRole() == pyatspi.ROLE_FRAME]
            if not frames:
                return None
            lines, count = report_menus(frames[0])
            return (lines, count) if count else None
    elif what == "--popup":
        def probe():
            for w in app_windows(app_name):
                if w.getState().contains(pyatspi.STATE_SHOWING):
                    menus = [c for c in children(w) if c.getRole() == pyatspi.ROLE_MENU and
                             c.getState().contains(pyatspi.STATE_SHOWING)]
                    if menus:
                        lines, count = clashes(menus[0].name or "popup", menu_items(menus[0]))
                        return (lines, count) if count else None
            return None
    else:
        def probe():
            for w in app_windows(app_name):
                if w.name == what and w.getState().contains(pyatspi.STATE_SHOWING):
                    lines, count = report_dialog(w)
                    return (lines, count) if count else None
            return None
    found = wait_until(probe)
    if not found:
        print("no %s of an application '%s' with mnemonics" % (what, app_name))
        return 1
    lines, count = found
    for line in lines:
        print(line)
    print("controls %d" % count)
    return 1 if lines and not SHOW_ALL else 0


if __name__ == "__main__":
    sys.exit(main())
