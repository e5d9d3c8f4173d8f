"""Start-up to first paint and resident memory, against a bare WebKitGTK window and the peers.

Each run starts one process on a loopback page: time runs from just before the process is
spawned to the arrival of the report the page sends once its load event has passed and the
next frame has been painted. One settle time later the memory of the program and its engine
processes (its whole session: web and network processes, or Chromium's) is summed from /proc
(Pss and VmRSS). Each run gets a fresh profile; the programs take turns run by run, after one
untimed run of each (shared libraries into the page cache). The shell also runs with its
direct channel refused (zunelo fetch) and, with BENCH_BEFORE, as an older build.
"""

import time

from common import Run, harness, tree_memory
from programs import (BARE_WINDOW, PEERS, ZUNELO_REMOTE, ZUNELO_REMOTE_BEFORE,
                      ZUNELO_REMOTE_FETCH, present)
from records import Group

PAGE = ("<!doctype html><meta charset=utf-8><title>start</title>{report}"
        "<p>Painel</p><script>addEventListener('load', () => requestAnimationFrame(() => "
        "setTimeout(() => report({{painted: location.search}}))))</script>")

# The shell with the direct channel refused beside it: what setting the channel up costs.
PROGRAMS = present(ZUNELO_REMOTE, ZUNELO_REMOTE_FETCH, ZUNELO_REMOTE_BEFORE, BARE_WINDOW,
                   *PEERS)


def one_run(session, program, run_id, settle, read=None):
    """(ms to first paint, what read(session leader's pid) finds one settle time later: by
    default Pss and VmRSS of the process tree in MB)."""
    run_id = run_id.replace(" ", "-")  # as it comes back in location.search
    url = session.server.url(f"/start?run={run_id}")
    started = time.monotonic()
    with Run(session, program, url) as shell:
        session.server.report(timeout=90, match=lambda r: r.get("painted") == f"?run={run_id}")
        elapsed = time.monotonic() - started
        time.sleep(settle)
        return elapsed * 1000, (read or tree_mb)(shell.proc.pid)


def tree_mb(sid):
    pss, rss, _ = tree_memory(sid)
    return pss / 1024, rss / 1024


def run(session, options, log):
    session.server.page("/start", PAGE.format(report=harness.report_script(session.server)))
    group = Group("start-up", "bare-window")
    for name in ("start-up to first paint", "memory, Pss of the process tree",
                 "memory, VmRSS of the process tree"):
        group.workload(name, "MB" if name.startswith("memory") else "ms")
    programs = group.available(PROGRAMS)
    for program in programs:
        try:
            one_run(session, program, f"warm-{program.name}", 0)
        except AssertionError as e:
            log(f"  start-up: {program.name} failed: {e}")
            group.fail_all(program, f"failed: {e}")
    for i in range(options.startup_runs):
        for program in group.rotation(programs, i):
            try:
                ms, (pss, rss) = one_run(session, program, f"{i}-{program.name}",
                                         options.settle)
            except AssertionError as e:
                log(f"  start-up run {i + 1}: {program.name} failed: {e}")
                continue
            group.add("start-up to first paint", program, ms, i)
            group.add("memory, Pss of the process tree", program, pss, i)
            group.add("memory, VmRSS of the process tree", program, rss, i)
            log(f"  start-up run {i + 1}/{options.startup_runs} {program.name:14} {ms:6.0f} ms"
                f"  Pss {pss:6.1f} MB  VmRSS {rss:6.1f} MB")
    return group
