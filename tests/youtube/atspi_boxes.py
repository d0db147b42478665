# Reading message boxes through the accessibility bus.
import pyatspi

from atspi_tree import find_all


def texts(node):
    """The texts of the labels below node: GTK puts a box's message there,
    in the label's text rather than its name."""
    found = []
    for n in find_all(node, lambda n: n.getRole() == pyatspi.ROLE_LABEL):
        try:
            found.append(n.queryText().getText(0, -1))
        except NotImplementedError:
            found.append(n.name)
    return found
