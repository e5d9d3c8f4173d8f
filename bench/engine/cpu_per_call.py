#!/usr/bin/env python3
"""Where a sequential small call spends its time: wall time and CPU time per call, process by
process (the program's own process, the web process, the network process), for the shell on
each of its paths and the limits of each: the direct channel's prototype, the engine's fetch
to a custom scheme, its reply handler and its script message.

CPU time is read from /proc before and after a run of sequential calls, so that it holds on a
busy machine where wall times do not: a process's extra CPU per call is work it does that the
bare program does not; wall time beyond the sum of CPU is waiting (wake-ups, hops between
threads and processes).

    ZUNELO_BIN_DIR=build/bench/bin /usr/bin/python3 bench/engine/cpu_per_call.py [calls] [runs]

The shell's paths are those of bench/engine/hops.py; BENCH_BEFORE=DIR adds another build's.
"""

import os
import statistics
import sys

from common import Session, session_processes, warm_run
from programs import BARE_DIRECT, BARE_MESSAGE, BARE_REPLY, BARE_SCHEME, shell_paths

PAGE_SCRIPT = """
(async () => {
  const b = window.__bench;
  await b.ready;
  const send = window.__benchReport;
  for (let i = 0; i < 300; i++) await b.call('x');
  await send({phase: 'warm', run: window.__BENCH_CONFIG__.run});
  // The host reads the CPU times in this pause.
  await new Promise((resolve) => setTimeout(resolve, 700));
  const n = window.__BENCH_CONFIG__.calls;
  const start = performance.now();
  for (let i = 0; i < n; i++) await b.call('x');
  const ms = performance.now() - start;
  await send({phase: 'done', run: window.__BENCH_CONFIG__.run, ms});
})();
"""

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_by_process(sid):
    """{kind: CPU seconds} of the session's processes: program, web, network, other."""
    found = {}
    for _, kind, fields in session_processes(sid):
        seconds = (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
        found[kind] = found.get(kind, 0.0) + seconds
    return found


def measure(session, program, run_id, calls, csp=None):
    with warm_run(session, program, run_id, PAGE_SCRIPT, csp, calls=calls) as shell:
        sid = shell.proc.pid
        before = cpu_by_process(sid)
        done = session.server.report(timeout=300, match=lambda r: r.get("run") == run_id and
                                     r.get("phase") == "done")
        after = cpu_by_process(sid)
    per_call = {k: (after.get(k, 0) - before.get(k, 0)) / calls * 1e6 for k in after}
    return done["ms"] / calls * 1000, per_call


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    session = Session()
    blocked = f"connect-src 'self' {session.server.origin}"
    cases = [(name, program, csp) for name, program, csp, _ in shell_paths(blocked)]
    cases += [("bare-direct", BARE_DIRECT, None), ("bare-echo (scheme fetch)", BARE_SCHEME, None),
              ("bare-echo reply", BARE_REPLY, None), ("bare-echo message", BARE_MESSAGE, None)]
    rows = {name: [] for name, _, _ in cases}
    try:
        for i in range(runs):
            for k, (name, program, csp) in enumerate(cases):
                rows[name].append(measure(session, program, f"{i}-{k}", calls, csp))
                print(f"  {name} run {i + 1}/{runs}", file=sys.stderr, flush=True)
    finally:
        session.close()
    columns = (("program", "host CPU"), ("web", "web CPU"), ("network", "network CPU"))
    print(f"{calls} sequential small calls per run, {runs} runs; medians, microseconds per call")
    width = max(len(name) for name in rows) + 2
    print(f"{'':{width}}{'wall':>8}" + "".join(f"{label:>14}" for _, label in columns) +
          f"{'CPU sum':>10}")
    for name, samples in rows.items():
        wall = statistics.median(s[0] for s in samples)
        cpu = {k: statistics.median(s[1].get(k, 0) for s in samples) for k, _ in columns}
        print(f"{name:{width}}{wall:8.0f}" + "".join(f"{cpu[k]:14.0f}" for k, _ in columns) +
              f"{sum(cpu.values()):10.0f}")


if __name__ == "__main__":
    main()
