#!/usr/bin/env python3
"""Load time of the built-in page at the app origin in the real engine, against the same files
served uncompressed by a bare custom-scheme program (bare-scheme-server).

A timing page at each origin loads /index.html into a same-origin frame again and again and
reads the frame's navigation timing: from navigation start to the load event. The first runs
warm up and are dropped; the median of the rest is printed for both programs, and the ratio.

  ZUNELO_BIN_DIR=build/originbench/bin python3 bench/app_origin_load.py [--runs 20] [--rounds 2]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
os.environ.setdefault("ZUNELO_BIN_DIR", os.path.join(REPO, "build", "originbench", "bin"))
sys.path.insert(0, os.path.join(REPO, "tests", "engine"))

import harness  # noqa: E402

BARE = os.path.join(harness.BIN_DIR, "bare-scheme-server")
WARM_UP = 2

TIMING_PAGE = """<!doctype html><meta charset=utf-8>REPORT
<iframe id=frame style="width:1000px;height:700px;border:0"></iframe>
<script>
const total = TOTAL;
const times = [];
const frame = document.getElementById('frame');
frame.addEventListener('load', () => setTimeout(() => {
  const w = frame.contentWindow;
  const nav = w.performance.getEntriesByType('navigation')[0];
  times.push(nav ? nav.loadEventStart - nav.startTime
                 : w.performance.timing.loadEventStart - w.performance.timing.navigationStart);
  if (times.length < total) frame.src = '/index.html?run=' + times.length;
  else report({times, ua: navigator.userAgent});
}, 0));
frame.src = '/index.html?run=0';
</script>
"""


def measure(display, bus, server, args, total, binary, home):
    shell = harness.Shell(display, bus, home, args, binary=binary)
    try:
        report = server.report(timeout=120 + 5 * total, match=lambda r: "times" in r)
    finally:
        shell.kill()
    return report["times"][WARM_UP:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20, help="measured loads per round")
    parser.add_argument("--rounds", type=int, default=2, help="alternating rounds per program")
    options = parser.parse_args()
    for binary in (harness.TEST_SHELL, BARE):
        if not os.path.exists(binary):
            sys.exit(f"missing {binary}: build zunelo-test-shell and bare-scheme-server")

    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    server = harness.PageServer()
    work = tempfile.mkdtemp(prefix="app-origin-load-")
    try:
        total = options.runs + WARM_UP
        page = TIMING_PAGE.replace("REPORT", harness.report_script(server)).replace(
            "TOTAL", str(total))
        # Zunelo: the timing page from --app-dir, /index.html and its assets from the
        # compressed table. Bare: a plain copy of dist with the same timing page.
        app_dir = os.path.join(work, "app")
        os.makedirs(app_dir)
        bare_dir = os.path.join(work, "bare")
        shutil.copytree(os.path.join(REPO, "dist"), bare_dir)
        for folder in (app_dir, bare_dir):
            with open(os.path.join(folder, "timing.html"), "w") as f:
                f.write(page)

        results = {"zunelo (compressed table)": [], "bare scheme (uncompressed)": []}
        for round_number in range(options.rounds):
            home = os.path.join(work, f"home{round_number}")
            results["zunelo (compressed table)"] += measure(
                display, bus, server, ["--url", "timing.html", "--app-dir", app_dir], total,
                harness.TEST_SHELL, home)
            results["bare scheme (uncompressed)"] += measure(
                display, bus, server, [bare_dir, "bare://localhost/timing.html"], total, BARE,
                home)

        medians = {}
        for name, times in results.items():
            medians[name] = statistics.median(times)
            print(f"{name}: {len(times)} loads, median {medians[name]:.1f} ms, "
                  f"min {min(times):.1f} ms, max {max(times):.1f} ms")
        zunelo, bare = medians.values()
        print(f"ratio zunelo / bare: {zunelo / bare:.2f}")
    finally:
        server.close()
        bus.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
