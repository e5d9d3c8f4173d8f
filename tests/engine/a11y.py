"""What a screen reader sees of the shell's own controls (the find bar, the context menu).

GTK publishes its widgets over AT-SPI on the accessibility bus, which the test's private session
bus starts on demand; the shell must run with the bridge on (NO_AT_BRIDGE unset). The AT-SPI
bindings live in the system interpreter, which may differ from the one running the tests, so the
tree is read by a short script under an interpreter that can import them.
"""

import importlib.util
import json
import subprocess
import sys

# The accessible tree of one application, depth first: [depth, role, name, [states], [x, y,
# width, height] on the screen], without descending into web content (the engine's own tree of
# the page).
_DUMP = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
rows = []
def walk(node, depth):
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        states = [Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()]
        box = node.get_extents(Atspi.CoordType.SCREEN)
        extents = [box.x, box.y, box.width, box.height]
    except Exception:
        return
    rows.append([depth, role, name, states, extents])
    if role == "document web" or depth > 30:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == sys.argv[1]:
        walk(app, 0)
print(json.dumps(rows))
"""


# Runs the default action of the first showing widget of a role and name (a menu item: as if
# clicked); prints "done" when there was one.
_ACTIVATE = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def find(node, depth):
    try:
        if (node.get_role_name() == sys.argv[2] and node.get_name() == sys.argv[3] and
                node.get_state_set().contains(Atspi.StateType.SHOWING)):
            return node
        if node.get_role_name() == "document web" or depth > 30:
            return None
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = child is not None and find(child, depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == sys.argv[1]:
        node = find(app, 0)
        if node is not None and node.get_action_iface().do_action(0):
            print("done")
            break
"""


def _python_with_atspi():
    if importlib.util.find_spec("gi"):
        return sys.executable
    return "/usr/bin/python3"


PYTHON = _python_with_atspi()

# Environment for a shell whose widgets are to be read: the bridge on, the rest as given.
BRIDGE_ON = {"NO_AT_BRIDGE": None}


def _env(shell):
    env = {name: shell.env[name] for name in ("DISPLAY", "WAYLAND_DISPLAY") if name in shell.env}
    env.update(DBUS_SESSION_BUS_ADDRESS=shell.env["DBUS_SESSION_BUS_ADDRESS"],
               PATH="/usr/bin:/bin", HOME=shell.env["HOME"])
    return env


def tree(shell, app="zunelo-test-shell"):
    """The shell's accessible tree as (depth, role, name, states, extents) tuples."""
    done = subprocess.run([PYTHON, "-c", _DUMP, app], env=_env(shell), capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        return []
    return [tuple(row) for row in json.loads(done.stdout)]


def showing(shell, role):
    """Names of the showing widgets of `role`."""
    return [name for _, r, name, states, _ in tree(shell) if r == role and "showing" in states]


def activate(shell, role, name, app="zunelo-test-shell"):
    """Runs the default action of the showing widget of `role` named `name` (clicks a menu
    item); False when there is none."""
    done = subprocess.run([PYTHON, "-c", _ACTIVATE, app, role, name], env=_env(shell),
                          capture_output=True, text=True, timeout=60)
    return done.stdout.strip() == "done"


def centre(shell, role, name, *wanted):
    """Screen point (x, y) at the middle of the showing widget of `role` and `name` that is in
    every state `wanted` too, or None while there is none."""
    for _, r, n, states, (x, y, width, height) in tree(shell):
        if (r == role and n == name and {"showing", *wanted} <= set(states) and width > 0
                and height > 0):
            return x + width // 2, y + height // 2
    return None
