#!/usr/bin/env python3
"""Start-up time and memory of the shell against a bare WebKitGTK window, in the real engine.

For each run: a fresh HOME/XDG data dir, the program is started on a loopback page whose load
event reports to the page server; time = from just before the process is spawned to the
report's arrival. One second later the memory of the program and its WebKit child processes
(its whole session: WebKitWebProcess, WebKitNetworkProcess) is summed from /proc (Pss and
VmRSS). The two programs alternate run by run, the first of each pair switching sides, so
that the drift of a shared machine falls on both alike. Prints figures; asserts nothing.

    python3 bench/engine/startup.py [--runs N]
"""

import argparse
import os
import shutil
import tempfile
import time

from common import (BARE_WINDOW, TEST_SHELL, check_binaries, harness, summary, table,
                    tree_memory)

PAGE = ("<!doctype html><meta charset=utf-8><title>start</title>{report}"
        "<p>Painel</p><script>addEventListener('load', () => "
        "report({{loaded: location.search}}))</script>")


def one_run(display, bus, server, binary, run_id, settle):
    home = tempfile.mkdtemp(prefix="zunelo-bench-")
    url = server.url(f"/start?run={run_id}")
    args = ["--url", url] if binary == TEST_SHELL else [url]
    started = time.monotonic()
    shell = harness.Shell(display, bus, home, args, binary=binary)
    try:
        server.report(timeout=60, match=lambda r: r.get("loaded") == f"?run={run_id}")
        elapsed = time.monotonic() - started
        time.sleep(settle)
        pss, rss, names = tree_memory(shell.proc.pid)
    finally:
        shell.kill()
        shutil.rmtree(home, True)
    return elapsed * 1000, pss / 1024, rss / 1024, names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the load report and the memory reading")
    options = parser.parse_args()
    check_binaries(TEST_SHELL, BARE_WINDOW)

    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    server = harness.PageServer()
    server.page("/start", PAGE.format(report=harness.report_script(server)))
    programs = {"zunelo-test-shell": TEST_SHELL, "bare-window": BARE_WINDOW}
    results = {name: [] for name in programs}
    try:
        # One untimed run of each first: shared libraries into the page cache.
        for binary in programs.values():
            one_run(display, bus, server, binary, f"warm-{os.path.basename(binary)}", 0)
        for i in range(options.runs):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                results[name].append(one_run(display, bus, server, programs[name],
                                             f"{i}-{name}", options.settle))
                ms, pss, rss, _ = results[name][-1]
                print(f"run {i + 1:2}/{options.runs} {name:18} {ms:7.0f} ms  Pss {pss:6.1f} MB"
                      f"  RSS {rss:6.1f} MB", flush=True)
    finally:
        server.close()
        bus.close()
        display.close()

    print()
    for name, runs in results.items():
        print(f"{name}: processes {', '.join(runs[-1][3])}")
    print()
    rows = []
    medians = {}
    for column, unit, label in ((0, "ms", "start to load"), (1, "MB", "Pss, process tree"),
                                (2, "MB", "VmRSS, process tree")):
        for name in programs:
            med, q1, q3, lo, hi = summary([r[column] for r in results[name]])
            medians[(column, name)] = med
            rows.append([label, name, f"{med:.1f} {unit}", f"{q1:.1f}-{q3:.1f}",
                         f"{lo:.1f}-{hi:.1f}"])
    table(["figure", "program", "median", "IQR", "min-max"], rows)
    shell, bare = "zunelo-test-shell", "bare-window"
    ratio = medians[(0, shell)] / medians[(0, bare)]
    extra_pss = medians[(1, shell)] - medians[(1, bare)]
    extra_rss = medians[(2, shell)] - medians[(2, bare)]
    print()
    print(f"time ratio shell/bare (medians): {ratio:.3f}x   goal <= 1.10x: "
          f"{'holds' if ratio <= 1.10 else 'does not hold'}")
    print(f"memory, shell minus bare (medians): Pss {extra_pss:+.1f} MB, VmRSS {extra_rss:+.1f} MB"
          f"   goal <= +5 MB (Pss): {'holds' if extra_pss <= 5 else 'does not hold'}")
    print(f"({options.runs} runs each, alternating; figures from a shared, loaded machine)")


if __name__ == "__main__":
    main()
