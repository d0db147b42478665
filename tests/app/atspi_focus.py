# Waits until the running program's main panel holds the focus as the
# accessibility bus reports it: keys pressed after that reach the program.
import sys

from atspi_tree import apps, focused, main_frame, wait_for_focused_panel

if wait_for_focused_panel() is None:
    for app in apps():
        frame = main_frame(app)
        print("focus: %s" % ([(f.getRoleName(), f.name) for f in focused(frame)] if frame else "no frame"))
    print("the panel of an application 'tallowbrine' never held the focus")
    sys.exit(1)
