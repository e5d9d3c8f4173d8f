#!/usr/bin/env python3
"""Fails when a source file includes against the layer rule.

The layers, lowest first: base <- platform interface <- bridge, notification <- app <- main.
A file may include its own layer and the layers below it; bridge and notification do not see
each other; only src/platform/gtk sees GTK, GLib or WebKit. Generated headers (embedded/...)
hold page scripts, icons and assets, and are open to every layer above platform.

Usage: check_layers.py [SOURCE_ROOT]   (default: the repository this script lives in)
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Layer of a file under src/, by path prefix (first match wins).
LAYERS = [
    ("src/platform/gtk/", "gtk"),
    ("src/platform/", "platform"),
    ("src/base/", "base"),
    ("src/bridge/", "bridge"),
    ("src/notification/", "notification"),
    ("src/app/", "app"),
    ("src/main.cpp", "main"),
    ("tests/unit/", "unit-tests"),
    ("fuzz/", "fuzz"),
]

# Which project folders (the first part of a quoted include) each layer may include.
ALLOWED = {
    "base": {"base"},
    "platform": {"base", "platform"},
    "gtk": {"base", "platform", "embedded"},
    "bridge": {"base", "platform", "bridge", "embedded"},
    "notification": {"base", "platform", "notification", "embedded"},
    "app": {"base", "platform", "bridge", "notification", "app", "embedded"},
    "main": {"base", "platform", "bridge", "notification", "app", "embedded"},
    "unit-tests": {"base", "platform", "bridge", "notification", "app", "embedded", "support"},
    "fuzz": {"base", "platform", "bridge", "notification", "app", "embedded"},
}
# The interface of the platform layer is one header; its loader and backend stay private.
PLATFORM_INTERFACE = "platform/platform.hpp"

# System headers of the toolkit and the engine.
TOOLKIT = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|glib|glib-object|gio|gobject|webkit2?|webkitdom|jsc|"
    r"JavaScriptCore|libsoup|cairo|pango|atk)(/|\.h$|-)")


def layer_of(rel):
    for prefix, layer in LAYERS:
        if rel == prefix or rel.startswith(prefix):
            return layer
    return None


def violations(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".c") or "build" in path.parts:
            continue
        rel = path.relative_to(root).as_posix()
        layer = layer_of(rel)
        if layer is None:
            continue
        own_dir = path.parent
        text = path.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            kind, name = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            where = f"{rel}:{line}: {layer} includes {kind}{name}{'>' if kind == '<' else kind}"
            if kind == "<":
                if TOOLKIT.match(name) and layer != "gtk":
                    yield f"{where}: only src/platform/gtk may see GTK, GLib or WebKit"
                continue
            if (own_dir / name).exists() and "/" not in name:
                continue  # a neighbour in the same folder (tests, fuzz, the backend)
            top = name.split("/", 1)[0]
            if top not in ALLOWED[layer]:
                yield f"{where}: {layer} may include only {', '.join(sorted(ALLOWED[layer]))}"
            elif top == "platform" and layer not in ("platform", "gtk") and name != PLATFORM_INTERFACE:
                yield f"{where}: above the platform layer only {PLATFORM_INTERFACE} is visible"


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    found = list(violations(root))
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the layer rule")
        return 1
    print("layers: every include follows the rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
