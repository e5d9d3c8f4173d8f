#!/usr/bin/env python3
"""Runs every benchmark in one session of the virtual display and writes the results.

The shell, our bare WebKitGTK programs (the engine's limits) and the peers run the same
workloads, one process per run, taking turns run by run within each workload; then one table
of medians, spreads and ratios is printed and written, with the raw figures and one plot per
workload group. Settings come from the environment (see bench/README.md); BENCH_QUICK=1 runs a
short version into build/bench/quick-results and leaves the committed results and the README
alone.

    python3 bench/engine/run.py
"""

import argparse
import datetime
import os
import subprocess
import sys
import time

import app_origin
import calls
import host
import notify
import plots
import report
import startup
from common import REPO, Session

GROUPS = ("startup", "calls", "fallback", "notify", "origin", "host")

# name: (default, quick, help)
SETTINGS = {
    "startup_runs": (10, 2, "start-up runs per program"),
    "settle": (1.0, 0.5, "seconds from first paint to the memory reading"),
    "call_runs": (4, 1, "processes per program for calls, results and events"),
    "fallback_runs": (3, 1, "processes per program for the fallback path"),
    "calls": (400, 100, "calls per sample (sequential and parallel)"),
    "samples": (4, 2, "samples per process (calls and events)"),
    "warm": (50, 20, "untimed calls per process first"),
    "big_samples": (3, 2, "10 MB results per process, of each kind"),
    "budget_ms": (1000, 600, "milliseconds after which a sample is cut short"),
    "sample_ms": (100, 100, "milliseconds a sample of calls or emissions lasts at least"),
    "event_batch": (10, 5, "emissions per events sample"),
    "notify_runs": (2, 1, "shell processes for notify latency"),
    "rounds": (8, 3, "notify rounds per process"),
    "origin_runs": (3, 1, "processes per program for the app-origin load"),
    "origin_loads": (10, 5, "measured loads per process"),
    "host_repetitions": (5, 2, "repetitions of each host benchmark"),
    "host_min_time": (0.2, 0.05, "seconds per host benchmark repetition"),
}


def options_from_env():
    quick = os.environ.get("BENCH_QUICK", "") not in ("", "0")
    values = {}
    for name, (default, fast, _) in SETTINGS.items():
        raw = os.environ.get("BENCH_" + name.upper())
        value = fast if quick else default
        values[name] = type(default)(raw) if raw else value
    options = argparse.Namespace(**values, quick=quick, listeners=[1, 100, 1000])
    only = os.environ.get("BENCH_GROUPS", "")
    options.groups = [g for g in only.split(",") if g] or list(GROUPS)
    unknown = set(options.groups) - set(GROUPS)
    if unknown:
        sys.exit(f"BENCH_GROUPS: unknown {', '.join(sorted(unknown))}; known: {', '.join(GROUPS)}")
    return options


def log(text):
    print(text, flush=True)


def commit():
    done = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True)
    return done.stdout.strip() or "unknown"


def main():
    options = options_from_env()
    load_before = os.getloadavg()
    started = time.monotonic()
    log(f"== benchmarks: {', '.join(options.groups)}"
        f"{' (quick)' if options.quick else ''}; load average {load_before[0]:.2f}")
    groups = []
    failures = []
    host_raw = None
    session = Session()
    try:
        steps = [("startup", lambda: startup.run(session, options, log)),
                 ("calls", lambda: calls.run_calls(session, options, log)),
                 ("fallback", lambda: calls.run_fallback(session, options, log)),
                 ("notify", lambda: notify.run(session, options, log)),
                 ("origin", lambda: app_origin.run(session, options, log))]
        for name, step in steps:
            if name in options.groups:
                log(f"-- {name}")
                try:
                    groups.append(step())
                except Exception as e:  # one group's failure leaves the others' figures
                    log(f"  {name} failed: {e!r}")
                    failures.append(f"{name}: {e}")
    finally:
        session.close()
    if "host" in options.groups:
        log("-- host")
        group, host_raw = host.run(options, log)
        groups.append(group)

    load_after = os.getloadavg()
    settings = ", ".join(f"{k}={getattr(options, k)}" for k in SETTINGS)
    meta = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "commit": commit(), "cpus": os.cpu_count(),
            "load_before": " ".join(f"{v:.2f}" for v in load_before),
            "load_after": " ".join(f"{v:.2f}" for v in load_after),
            "minutes": (time.monotonic() - started) / 60, "settings": settings,
            "quick": options.quick, "groups": options.groups, "failures": failures}
    full = not options.quick and options.groups == list(GROUPS)
    folder = os.environ.get("BENCH_RESULTS") or (
        os.path.join(REPO, "bench", "results") if full
        else os.path.join(REPO, "build", "bench", "quick-results"))
    written = plots.draw(folder, groups)
    report.write(folder, groups, meta, host_raw, written)
    print()
    print(report.console(groups))
    print()
    print(f"load average {meta['load_before']} before, {meta['load_after']} after;"
          f" {meta['minutes']:.1f} minutes")
    print(f"written: {os.path.relpath(folder, REPO)}/latest.md, latest.json, "
          + ", ".join(written))
    if full and report.update_readme(os.path.join(REPO, "README.md"), groups, meta):
        print("README.md: benchmark block updated")


if __name__ == "__main__":
    main()
