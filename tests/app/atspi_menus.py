# Prints the names of the running program's top-level menus, one a line, as
# the accessibility bus gives them to a screen reader.
import sys

from atspi_tree import top_menus, wait_for_focused_panel

# The menus are complete once the window is up with its panel focused.
frame = wait_for_focused_panel()
if frame is None:
    sys.exit(1)
for m in top_menus(frame):
    print(m.name)
