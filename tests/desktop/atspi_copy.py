"""Copies a text box's whole text through AT-SPI's EditableText interface, as
an assistive tool does: finds the box of the given accessible name in any
application on the accessibility bus and calls CopyText(0, -1) on it."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.get_name() == name and node.get_role_name() == "text":
            return node
        children = node.get_child_count()
    except gi.repository.GLib.Error:
        return None
    for index in range(children):
        found = find(node.get_child_at_index(index), name, depth + 1)
        if found:
            return found
    return None


desktop = Atspi.get_desktop(0)
for attempt in range(100):
    for index in range(desktop.get_child_count()):
        box = find(desktop.get_child_at_index(index), sys.argv[1])
        if box:
            copied = Atspi.EditableText.copy_text(box, 0, -1)
            print("copied" if copied else "refused", flush=True)
            sys.exit(0 if copied else 1)
    time.sleep(0.2)
print("no text box named " + sys.argv[1], flush=True)
sys.exit(1)
