"""Shared pieces of the real-engine benchmark drivers: where the binaries are, the virtual
display (reused from tests/engine/harness.py), process-tree memory and the statistics."""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("ZUNELO_BIN_DIR") or os.path.join(REPO, "build", "bench", "bin")
# The harness reads ZUNELO_BIN_DIR when it is imported.
os.environ["ZUNELO_BIN_DIR"] = BIN_DIR
sys.path.insert(0, os.path.join(REPO, "tests", "engine"))

import harness  # noqa: E402

TEST_SHELL = os.path.join(BIN_DIR, "zunelo-test-shell")
BARE_WINDOW = os.path.join(BIN_DIR, "bare-window")
BARE_ECHO = os.path.join(BIN_DIR, "bare-echo")


def check_binaries(*paths):
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        sys.exit("missing: " + ", ".join(missing) + " (run scripts/bench.sh, which builds them)")


def session_pids(sid):
    """Every live process whose session is sid (the shells are started as session leaders,
    so this is the program and the engine's child processes)."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == sid:  # state ppid pgrp session ...
            pids.append(int(name))
    return pids


def _field_kb(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_memory(sid):
    """(Pss total kB, VmRSS total kB, process names) of the session's processes."""
    pss = rss = 0
    names = []
    for pid in session_pids(sid):
        pss += _field_kb(f"/proc/{pid}/smaps_rollup", "Pss")
        rss += _field_kb(f"/proc/{pid}/status", "VmRSS")
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return pss, rss, sorted(names)


def summary(values):
    """median, q1, q3, min, max."""
    values = sorted(values)
    if len(values) >= 4:
        q1, _, q3 = statistics.quantiles(values, n=4)
    else:
        q1, q3 = values[0], values[-1]
    return statistics.median(values), q1, q3, values[0], values[-1]


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).rjust(w) if i else str(c).ljust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))
