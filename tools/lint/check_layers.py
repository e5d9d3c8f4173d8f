#!/usr/bin/env python3
"""Fails when a source file includes against the layer rule.

The layers, lowest first: base <- platform interface <- bridge, notification <- app <- main.
A file may include its own layer and the layers below it; bridge and notification do not see
each other; only src/platform/gtk sees GTK, GLib or WebKit. Above the platform layer only its
public headers are visible (src/platform/*.hpp, without the module entry points); the loader's
internals and the backend stay private. Generated headers (embedded/...) hold page scripts,
icons and assets, and are open to every layer above platform.

Before it reads the tree, the script checks its own rule on a table of made-up includes, so that
a rule that no longer refuses anything fails too.

Usage: check_layers.py [SOURCE_ROOT]   (default: the repository this script lives in)
"""

import pathlib
import re
import sys
import tempfile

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
# The interface of the platform layer is the headers directly under src/platform/, one per
# concept, the loader's among them. The module entry points are shared by the loader and the
# backend modules only; the loader's code and the backend stay private.
PUBLIC_PLATFORM_HEADER = re.compile(r"platform/\w+\.hpp")
MODULE_ENTRY = "platform/module_entry.hpp"

# System headers of the toolkit and the engine.
TOOLKIT = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|glib|glib-object|gio|gobject|webkit2?|webkitdom|jsc|"
    r"JavaScriptCore|libsoup|cairo|pango|atk)(/|\.h$|-)")


def layer_of(rel):
    for prefix, layer in LAYERS:
        if rel == prefix or rel.startswith(prefix):
            return layer
    return None


def is_public_platform_header(name):
    return PUBLIC_PLATFORM_HEADER.fullmatch(name) is not None and name != MODULE_ENTRY


def violations(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in (".cpp", ".hpp", ".h", ".c") or "build" in relative.parts:
            continue
        rel = relative.as_posix()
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
            elif top != "platform":
                continue
            elif layer not in ("platform", "gtk") and not is_public_platform_header(name):
                yield (f"{where}: above the platform layer only the public platform headers are"
                       f" visible (src/platform/*.hpp but {MODULE_ENTRY})")
            elif layer == "platform" and name.startswith("platform/gtk/"):
                yield f"{where}: the platform interface and the loader do not see the backend"
            elif (layer == "platform" and name == MODULE_ENTRY
                  and is_public_platform_header(rel.removeprefix("src/"))):
                yield f"{where}: {MODULE_ENTRY} stays out of the public headers"


# (file, what it includes, a part of the refusal or None when allowed)
RULE_CASES = [
    ("src/app/a.cpp", '"platform/backend_interface.hpp"', None),
    ("src/app/a.cpp", '"platform/loader.hpp"', None),
    ("src/bridge/a.hpp", '"platform/scheme.hpp"', None),
    ("tests/unit/a_test.cpp", '"platform/window.hpp"', None),
    ("src/app/a.cpp", '"platform/module_entry.hpp"', "only the public platform headers"),
    ("fuzz/a_fuzzer.cpp", '"platform/module_entry.hpp"', "only the public platform headers"),
    ("src/app/a.cpp", '"platform/loader.cpp"', "only the public platform headers"),
    ("src/notification/a.hpp", '"platform/gtk/backend.hpp"', "only the public platform headers"),
    ("src/main.cpp", '"platform/gtk/backend.hpp"', "only the public platform headers"),
    ("src/platform/gtk/a.cpp", '"platform/module_entry.hpp"', None),
    ("src/platform/gtk/dialog/a.cpp", '"platform/error_dialog.hpp"', None),
    ("src/platform/loader.cpp", '"platform/module_entry.hpp"', None),
    ("src/platform/loader.hpp", '"platform/module_entry.hpp"', "stays out of the public headers"),
    ("src/platform/loader.cpp", '"platform/gtk/backend.hpp"', "do not see the backend"),
    ("src/platform/window.hpp", '"bridge/names.hpp"', "may include only"),
    ("src/bridge/a.cpp", '"notification/toast.hpp"', "may include only"),
    ("src/app/a.cpp", "<gtk/gtk.h>", "only src/platform/gtk"),
    ("src/platform/loader.cpp", "<webkit2/webkit2.h>", "only src/platform/gtk"),
    ("src/platform/gtk/a.cpp", "<webkit2/webkit2.h>", None),
]


def rule_failures():
    """Runs each row of RULE_CASES alone in a scratch tree; yields the rows the rule gets wrong."""
    for rel, include, refusal in RULE_CASES:
        with tempfile.TemporaryDirectory() as scratch:
            path = pathlib.Path(scratch) / rel
            path.parent.mkdir(parents=True)
            path.write_text(f"#include {include}\n")
            found = list(violations(pathlib.Path(scratch)))
        if refusal is None and found:
            yield f"{rel} including {include} should pass: {found[0]}"
        elif refusal is not None and not any(refusal in v for v in found):
            yield f"{rel} including {include} should be refused ({refusal}): {found or 'passed'}"


def main():
    wrong = list(rule_failures())
    for w in wrong:
        print(f"rule check: {w}")
    if wrong:
        return 1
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
