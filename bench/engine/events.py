#!/usr/bin/env python3
"""Delivery of one event emission to 1, 100 and 1,000 listeners of one web view, in the real
engine.

zunelo-test-shell --app-dir DIR --url events.html: the page runs at the app origin, registers
N listeners of one event name per size through the page API's event.listen, then emits with
"plugin:event|emit" (the page API's event.emit) and measures in the page (performance.now())
from the emit call to the call of the last of the N handlers. Each emission waits for its
delivery (not for its answer) before the next starts; sizes are interleaved so that the drift
of a shared machine falls on all of them. The page's clock moves in 1 ms
steps, so a sample is the mean of a batch of emissions, each started when the previous one
reached its last handler. Several processes (--runs) are started one after the other. Prints
the median of the samples; asserts nothing.

    python3 bench/engine/events.py [--runs N] [--reps N] [--batch N] [--sizes 1,100,1000]
"""

import argparse
import json
import os
import shutil
import tempfile

from common import TEST_SHELL, check_binaries, harness, summary, table

PAGE_JS = r"""
const C = __CONFIG__;
const Z = window.__ZUNELO__;
function report(value) {
  return fetch(C.reportUrl, {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});
}
const sizes = {};
async function register(n) {
  const name = 'bench:n' + n;
  const state = {name, n, calls: 0, done: null};
  const handler = (e) => {
    state.calls += 1;
    if (state.calls === state.n) state.done(performance.now());
  };
  const t = performance.now();
  for (let i = 0; i < n; i++) await Z.event.listen(name, handler);
  state.registerMs = performance.now() - t;
  sizes[n] = state;
}
// The page's clock is coarse (1 ms in this engine), so one sample is a batch of emissions,
// each started as soon as the previous one reached its last handler; the batch's time divided
// by its size is then the mean time from an emit call to its last handler call.
function emitOnce(state) {
  state.calls = 0;
  const delivered = new Promise((resolve) => { state.done = resolve; });
  state.answers.push(Z.event.emit(state.name, {count: 42, name: 'tick'}));
  return delivered;
}
async function batch(state, size) {
  state.answers = [];
  let calls = 0;
  const t0 = performance.now();
  let t1 = t0;
  for (let i = 0; i < size; i++) {
    t1 = await emitOnce(state);
    calls += state.calls;
  }
  await Promise.all(state.answers);
  return {ms: (t1 - t0) / size, calls, expected: state.n * size};
}
async function main() {
  for (const n of C.sizes) await register(n);
  for (const n of C.sizes) await batch(sizes[n], C.warm);
  const out = [];
  for (let r = 0; r < C.reps; r++) {
    for (const n of C.sizes) out.push({n, ...(await batch(sizes[n], C.batch))});
  }
  // Every delivery called each of the n handlers exactly once.
  const wrong = out.filter((o) => o.calls !== o.expected).length;
  await report({run: C.run, wrong, results: out,
                register: C.sizes.map((n) => ({n, ms: sizes[n].registerMs}))});
}
addEventListener('load', () => main().catch((e) => report({run: C.run, error: String(e)})));
"""


def page(config):
    return ("<!doctype html><meta charset=utf-8><title>events bench</title><script>"
            + PAGE_JS.replace("__CONFIG__", json.dumps(config)) + "</script>")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3, help="shell processes, one after another")
    parser.add_argument("--reps", type=int, default=30, help="samples per size and process")
    parser.add_argument("--batch", type=int, default=20, help="emissions per sample")
    parser.add_argument("--warm", type=int, default=20, help="untimed emissions per size first")
    parser.add_argument("--sizes", default="1,100,1000")
    options = parser.parse_args()
    sizes = [int(s) for s in options.sizes.split(",")]
    check_binaries(TEST_SHELL)

    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    server = harness.PageServer()
    app_dir = tempfile.mkdtemp(prefix="zunelo-bench-app-")
    runs = []
    try:
        for i in range(options.runs):
            run_id = str(i)
            with open(os.path.join(app_dir, "events.html"), "w") as f:
                f.write(page(dict(run=run_id, reportUrl=server.url("/report"), sizes=sizes,
                                  reps=options.reps, warm=options.warm,
                                  batch=options.batch)))
            home = tempfile.mkdtemp(prefix="zunelo-bench-")
            proc = harness.Shell(display, bus, home, ["--app-dir", app_dir, "--url",
                                                      "events.html"])
            try:
                got = server.report(timeout=600, match=lambda r: r.get("run") == run_id)
            finally:
                proc.kill()
                shutil.rmtree(home, True)
            if "error" in got:
                raise SystemExit(f"page failed: {got['error']}")
            if got["wrong"]:
                raise SystemExit(f"{got['wrong']} batches did not call every handler once"
                                 " per emission")
            runs.append(got)
            print(f"run {i + 1}/{options.runs} done", flush=True)
    finally:
        shutil.rmtree(app_dir, True)
        server.close()
        bus.close()
        display.close()
    print_table(runs, sizes, options)


def print_table(runs, sizes, options):
    rows = []
    for n in sizes:
        delivered = [r["ms"] for run in runs for r in run["results"] if r["n"] == n]
        register = [r["ms"] for run in runs for r in run["register"] if r["n"] == n]
        med, q1, q3, lo, hi = summary(delivered)
        rows.append([str(n), f"{med:.3f} ms", f"{q1:.3f}-{q3:.3f}", f"{lo:.3f}-{hi:.3f}",
                     f"{med / n * 1000:.2f} us", f"{summary(register)[0] / n:.3f} ms",
                     str(len(delivered))])
    print()
    table(["listeners", "emit -> last handler (median)", "IQR", "min-max", "per listener",
           "listen, per listener", "samples"], rows)
    print(f"({options.runs} processes x {options.reps} samples per size, each the mean of"
          f" {options.batch} emissions one after another, after {options.warm} untimed; one web"
          f" view at the app origin; timed in the page with performance.now(), 1 ms steps;"
          f" binaries from {harness.BIN_DIR})")


if __name__ == "__main__":
    main()
