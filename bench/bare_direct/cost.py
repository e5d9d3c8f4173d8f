#!/usr/bin/env python3
"""Where a sequential call's time goes: CPU time, context switches and system calls per call,
thread by thread, for bare-direct and bare-echo's three ways to the host.

Each program runs a page that warms up, tells the driver, idles 0.7 s, makes sequential calls
through window.__bench for SECONDS and reports how many; `perf stat --per-thread` counts every
thread of the program's processes meanwhile (the idle moments around the loop included). The
figures are per call, medians over REPS processes per program, with their range.

With --profile it samples instead the web process's main thread of one bare-direct run for
one second of its loop (`perf record`) and prints the share of each library.

Usage: python3 bench/bare_direct/cost.py [SECONDS [REPS]]   (defaults 2 and 3)
       python3 bench/bare_direct/cost.py --profile
Both need perf and the right to watch other processes: root, or kernel.perf_event_paranoid
at most 0.
"""

import collections
import os
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "engine"))

from common import Run, Session, bench_page, session_pids, table  # noqa: E402
from programs import BARE_DIRECT, BARE_MESSAGE, BARE_REPLY, BARE_SCHEME  # noqa: E402

LOOP = """<script>
addEventListener("load", () => setTimeout(async () => {
  const R = (v) => fetch("/report", {method: "POST", mode: "no-cors", body: JSON.stringify(v)});
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const b = window.__bench, V = {id: 7, text: "bench", list: [1, 2, 3], flag: true};
  for (let i = 0; i < 200; i++) await b.call(V);
  await R({phase: "ready"});
  await pause(700);
  const t = performance.now();
  let n = 0;
  while (performance.now() - t < %d) { await b.call(V); n++; }
  const ms = performance.now() - t;
  await pause(300);
  R({phase: "done", n, ms});
}, 500));
</script>"""
EVENTS = ("task-clock", "context-switches", "raw_syscalls:sys_enter")


def thread_names(pids):
    """tid -> "process/thread" for every thread of the processes."""
    names = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                process = f.read().strip()
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    thread = f.read().strip()
                main = " (main)" if int(tid) == pid else ""
                names[int(tid)] = f"{process}/{thread}{main}"
        except OSError:
            continue
    return names


def looping(session, program, seconds, tag, watch):
    """Runs the loop page; watch(pids) is called once the page is warm and returns a perf
    process, which is stopped when the page reports. Returns (page report, perf's stderr)."""
    page = f"/{tag}.html"
    config = {"workloads": [], "run": tag, "adapter": program.adapter}
    session.server.page(page, bench_page(session, config) + LOOP % (seconds * 1000))
    with Run(session, program, session.server.url(page)) as shell:
        session.server.report(timeout=60, match=lambda r: r.get("phase") == "ready")
        perf = watch(session_pids(shell.proc.pid))
        done = session.server.report(timeout=60 + seconds,
                                     match=lambda r: r.get("phase") == "done")
        perf.send_signal(signal.SIGINT)
        return done, perf.communicate()[1]


def one_run(session, program, seconds, tag):
    names = {}

    def watch(pids):
        names.update(thread_names(pids))
        return subprocess.Popen(["perf", "stat", "--per-thread", "-x", ";", "-e",
                                 ",".join(EVENTS), "-p", ",".join(map(str, pids))],
                                stderr=subprocess.PIPE, text=True)

    done, out = looping(session, program, seconds, tag, watch)
    calls = done["n"]
    per_thread = collections.defaultdict(lambda: dict.fromkeys(EVENTS, 0.0))
    for line in out.splitlines():
        fields = line.split(";")  # thread-tid;value;unit;event;...
        if len(fields) < 4 or fields[3] not in EVENTS:
            continue
        try:
            value = float(fields[1])
        except ValueError:  # <not counted>
            continue
        tid = int(fields[0].rsplit("-", 1)[1])
        scale = 1000 if fields[3] == "task-clock" else 1  # task-clock in ms: µs per call
        per_thread[names.get(tid, fields[0])][fields[3]] += value * scale / calls
    return done["ms"] * 1000 / calls, per_thread


def spread(values):
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def profile(session):
    """Shares of the web process's main thread's samples by library, over one second."""
    data = tempfile.NamedTemporaryFile(suffix=".perf", delete=False).name

    def watch(pids):
        names = thread_names(pids)
        main = [tid for tid, name in names.items()
                if name.startswith("WebKitWebProces/") and name.endswith("(main)")]
        # The page idles 0.7 s first (a sleeping thread gives no samples): 1 s of its loop.
        return subprocess.Popen(["perf", "record", "-q", "-F", "10000", "-o", data, "-t",
                                 ",".join(map(str, main)), "--", "sleep", "1.7"],
                                stderr=subprocess.PIPE, text=True)

    try:
        done, _ = looping(session, BARE_DIRECT, 3.0, "profile", watch)
        report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--sort", "dso",
                                 "--percent-limit", "0.5"], capture_output=True, text=True)
    finally:
        os.unlink(data)
    print(f"bare-direct: {done['ms'] * 1000 / done['n']:.1f} us/call; the web process's main"
          " thread's samples by library:")
    print("\n".join(line for line in report.stdout.splitlines()
                    if line.strip() and not line.startswith("#")))


def main():
    if sys.argv[1:] == ["--profile"]:
        session = Session()
        try:
            profile(session)
        finally:
            session.close()
        return
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    programs = [p for p in (BARE_DIRECT, BARE_REPLY, BARE_MESSAGE, BARE_SCHEME) if not p.missing()]
    walls = collections.defaultdict(list)
    threads = collections.defaultdict(lambda: collections.defaultdict(list))
    session = Session()
    try:
        for rep in range(reps):
            for program in programs:
                tag = f"cost-{rep}-{program.adapter}"
                wall, per_thread = one_run(session, program, seconds, tag)
                walls[program.name].append(wall)
                total = dict.fromkeys(EVENTS, 0.0)
                for name, counts in per_thread.items():
                    for event in EVENTS:
                        threads[program.name][(name, event)].append(counts[event])
                        total[event] += counts[event]
                for event in EVENTS:
                    threads[program.name][("all threads", event)].append(total[event])
                print(f"  run {rep + 1}/{reps} {program.name}: {wall:.1f} us/call", flush=True)
    finally:
        session.close()
    print(f"\nper call; medians over {reps} processes, range in brackets; threads under 0.5 µs of"
          " CPU per call left out\n")
    rows = []
    for program in programs:
        rows.append((program.name, "wall time (page's clock)", spread(walls[program.name]), "", ""))
        found = threads[program.name]
        shown = sorted({name for name, _ in found},
                       key=lambda n: (n != "all threads", -statistics.median(
                           found[(n, "task-clock")] or [0])))
        for name in shown:
            cpu = found[(name, "task-clock")]
            # A thread that did not exist in every run counts as 0 in the others.
            cpu = cpu + [0.0] * (reps - len(cpu))
            if statistics.median(cpu) < 0.5:
                continue
            rows.append(("", name, spread(cpu),
                         spread(found[(name, "context-switches")] or [0]),
                         spread(found[(name, "raw_syscalls:sys_enter")] or [0])))
    table(("program", "thread", "CPU µs", "context switches", "system calls"), rows)


if __name__ == "__main__":
    main()
