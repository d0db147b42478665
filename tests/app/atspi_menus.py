# Prints the names of the running program's top-level menus, one a line, as
# the accessibility bus gives them to a screen reader.
import sys

from atspi_tree import top_menus, wait_for_app

app = wait_for_app()
if app is None:
    sys.exit(1)
for m in top_menus(app):
    print(m.name)
