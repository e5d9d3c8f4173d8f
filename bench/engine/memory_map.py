#!/usr/bin/env python3
"""What the shell's memory over a bare window is made of: the start-up group's page and moment
(one settle time after first paint), then each process's Pss split by what it maps (a shared
library, the program, its heap, anonymous memory, other files), as the shell's figure minus the
bare window's, medians over the runs.

A library's Pss is mostly its code pages the process has touched (the kernel maps up to 16
neighbouring pages of a file on each fault), so more of the engine's code run means more Pss
even with no more data.

    ZUNELO_BIN_DIR=build/bench/bin /usr/bin/python3 bench/engine/memory_map.py [runs]
"""

import collections
import re
import statistics
import sys

from common import Session, harness, session_processes
from programs import BARE_WINDOW, ZUNELO_REMOTE
from startup import PAGE, one_run

MAPPING = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")


def pss_by_mapping(pid):
    """{mapping name: Pss kB}: a file by its base name (a library without its version), or
    [heap], [anon], [stack]..."""
    found = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if MAPPING.match(line):
                fields = line.split()
                path = fields[5] if len(fields) > 5 else "[anon]"
                name = re.sub(r"\.so[.\d]*$", ".so", path.rsplit("/", 1)[-1])
            elif line.startswith("Pss:"):
                found[name] += int(line.split()[1])
    return found


def pss_by_kind(sid):
    """{process kind: {mapping name: Pss kB}} of the session's processes."""
    found = {}
    for pid, kind, _ in session_processes(sid):
        try:
            found.setdefault(kind, collections.Counter()).update(pss_by_mapping(pid))
        except OSError:
            pass
    return found


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    session = Session()
    session.server.page("/start", PAGE.format(report=harness.report_script(session.server)))
    samples = {"zunelo": [], "bare-window": []}
    try:
        for i in range(runs):
            for name, program in (("zunelo", ZUNELO_REMOTE), ("bare-window", BARE_WINDOW)):
                samples[name].append(one_run(session, program, f"{i}-{name}", 1.0,
                                             read=pss_by_kind)[1])
    finally:
        session.close()

    def median(name, kind, mapping=None):
        values = [sum(run.get(kind, {}).values()) if mapping is None
                  else run.get(kind, {}).get(mapping, 0) for run in samples[name]]
        return statistics.median(values)

    kinds = sorted({k for runs_ in samples.values() for run in runs_ for k in run})
    print(f"Pss in kB, medians of {runs} runs: the shell, the bare window, the difference")
    total = 0
    for kind in kinds:
        shell, bare = median("zunelo", kind), median("bare-window", kind)
        total += shell - bare
        print(f"\n{kind}: {shell:.0f} - {bare:.0f} = {shell - bare:+.0f}")
        names = {m for runs_ in samples.values() for run in runs_ for m in run.get(kind, {})}
        diffs = sorted(((median("zunelo", kind, m) - median("bare-window", kind, m), m)
                        for m in names), key=lambda d: -abs(d[0]))
        for diff, mapping in diffs[:10]:
            if abs(diff) >= 50:
                print(f"  {diff:+7.0f}  {mapping}")
    print(f"\nwhole tree: {total:+.0f} kB")


if __name__ == "__main__":
    main()
