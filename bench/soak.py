#!/usr/bin/env python3
"""A day of traffic through one shell, and whether its memory stays flat.

zunelo-test-shell --app-dir DIR --url soak.html --stream-group on: the page runs at the app
origin and, after a warm-up, makes
  - 100,000 invokes (half "plugin:notification|is_permission_granted", answered from the worker
    pool, half "plugin:window|title", answered from the main thread), a fixed number in flight;
  - 10,000 event emissions ("plugin:event|emit") to several listeners of the page, each
    emission waiting for its delivery to every listener;
  - 1,000 channel messages of 1 MiB of JSON each (the test stream group's "plugin:tray|new"),
    which the host parks and the page fetches back over the endpoint.
The shell process's VmRSS, Pss and private memory (and the whole session's, engine processes
included, for context) are sampled every 500 ms throughout. Printed: start (after the
warm-up), peak and end (after the traffic, once the page has said it is done and a few samples
have passed), and whether the end is within 5 % of the start.

A second shell measures the designed exception: channel payloads the page never fetches stay
parked in the host until exit. Its fetch detours are held back (a stand-in for the engine's fetch,
put ahead of the bridge), then it receives batches of 1 MiB messages; printed is what the shell
holds after each batch.

Prints figures; asserts nothing.

    ZUNELO_BIN_DIR=build/debug/bin python3 bench/soak.py [--invokes N] [--emits N]
        [--messages N] [--listeners N] [--parked N] [--batches N]
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine"))

from common import TEST_SHELL, check_binaries, harness, table, tree_memory  # noqa: E402

MIB = 1024 * 1024

PAGE_JS = r"""
const C = __CONFIG__;
const B = window.__ZUNELO_BRIDGE__;
const Z = window.__ZUNELO__;
function report(value) {
  return fetch(C.reportUrl, {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});
}
const COMMANDS = ['plugin:notification|is_permission_granted', 'plugin:window|title'];
let failures = 0;

async function invokes(n) {
  let next = 0;
  async function lane() {
    while (next < n) {
      const i = next++;
      try { await B.invoke(COMMANDS[i % 2], {}); } catch (e) { failures++; }
    }
  }
  await Promise.all(Array.from({length: C.inflight}, lane));
}

const delivery = {name: 'soak:tick', calls: 0, done: null};
async function listen() {
  for (let i = 0; i < C.listeners; i++) {
    await Z.event.listen(delivery.name, () => {
      if (++delivery.calls === C.listeners) delivery.done();
    });
  }
}
async function emits(n) {
  for (let i = 0; i < n; i++) {
    delivery.calls = 0;
    const delivered = new Promise((resolve) => { delivery.done = resolve; });
    Z.event.emit(delivery.name, {i, text: 'tick'}).catch(() => failures++);
    await delivered;
  }
}

// `count` messages of `size` bytes of JSON in calls of `perCall` messages; resolves when every
// message has reached the page (or, with blocked fetches, when the host has answered).
async function messages(count, size, perCall) {
  let received = 0;
  for (let sent = 0; sent < count; sent += perCall) {
    const n = Math.min(perCall, count - sent);
    let got = 0;
    const channel = new Z.core.Channel((m) => { got++; received++; });
    await B.invoke('plugin:tray|new', {sizes: Array(n).fill(size), channel, result: 16});
    if (!C.blockFetch) {
      while (got < n) await new Promise((r) => setTimeout(r, 5));
    }
  }
  return received;
}

async function soak() {
  await listen();
  await invokes(C.warm.invokes);
  await emits(C.warm.emits);
  await messages(C.warm.messages, C.size, 10);
  await report({tag: 'warm', failures});
  const t0 = performance.now();
  await invokes(C.invokes);
  await report({tag: 'phase', phase: 'invokes', ms: performance.now() - t0});
  const t1 = performance.now();
  await emits(C.emits);
  await report({tag: 'phase', phase: 'emits', ms: performance.now() - t1});
  const t2 = performance.now();
  const received = await messages(C.messages, C.size, 10);
  await report({tag: 'phase', phase: 'messages', ms: performance.now() - t2});
  await report({tag: 'done', failures, received});
}

async function parked() {
  await report({tag: 'ready'});
  for (let b = 0; b < C.batches; b++) {
    await (await fetch(C.goUrl)).text();
    await messages(C.parked, C.size, C.parked);
    await report({tag: 'batch', batch: b});
  }
}

addEventListener('load', () => (C.blockFetch ? parked() : soak())
    .catch((e) => report({tag: 'error', error: String(e)})));
"""


def page(config):
    return ("<!doctype html><meta charset=utf-8><title>soak</title><script>"
            + PAGE_JS.replace("__CONFIG__", json.dumps(config)) + "</script>")


class Sampler:
    """Samples the shell's (and its session's) memory every `interval` s on a thread."""

    def __init__(self, pid, interval=0.5):
        self.pid, self.interval = pid, interval
        # (seconds, phase, rss kB, pss kB, private kB, tree rss kB, tree pss kB)
        self.samples = []
        self.phase = "warm-up"
        self.stop = threading.Event()
        self.t0 = time.monotonic()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def sample(self):
        tree_pss, tree_rss, _ = tree_memory(self.pid)
        def kb(field, file="status"):
            return harness.proc_kb(self.pid, field, file, default=0)

        return (time.monotonic() - self.t0, self.phase,
                kb("VmRSS"), kb("Pss", "smaps_rollup"),
                kb("Private_Clean", "smaps_rollup") + kb("Private_Dirty", "smaps_rollup"),
                tree_rss, tree_pss)

    def run(self):
        while not self.stop.wait(self.interval):
            self.samples.append(self.sample())

    def close(self):
        self.stop.set()
        self.thread.join()


def mb(kb):
    return f"{kb / 1024:.1f} MB"


# Ahead of the bridge (the test shell's --early-page-script), in place of the engine's fetch:
# the page never collects its parked payloads, since their fetch detours hang forever.
BLOCK_FETCH_JS = r"""
(function () {
  const realFetch = window.fetch.bind(window);
  window.fetch = (url, init) => String(url).includes('zunelo-channel')
      ? new Promise(() => {}) : realFetch(url, init);
})();
"""


def run_shell(env, app_dir, config):
    with open(os.path.join(app_dir, "soak.html"), "w") as f:
        f.write(page(config))
    home = tempfile.mkdtemp(prefix="zunelo-soak-")
    args = ["--app-dir", app_dir, "--url", "soak.html", "--stream-group", "on"]
    if config["blockFetch"]:
        early = os.path.join(home, "block-fetch.js")
        with open(early, "w") as f:
            f.write(BLOCK_FETCH_JS)
        args += ["--early-page-script", early]
    shell = harness.Shell(env["display"], env["bus"], home, args)
    return shell, home


def report(server, tag, timeout):
    got = server.report(timeout=timeout, match=lambda r: r.get("tag") in (tag, "error"))
    if got["tag"] == "error":
        raise SystemExit(f"page failed: {got['error']}")
    return got


def soak(env, app_dir, options):
    server = env["server"]
    config = dict(reportUrl=server.url("/report"), blockFetch=False, inflight=options.inflight,
                  listeners=options.listeners, size=MIB, invokes=options.invokes,
                  emits=options.emits, messages=options.messages,
                  warm=dict(invokes=2000, emits=200, messages=20))
    shell, home = run_shell(env, app_dir, config)
    sampler = None
    try:
        report(server, "warm", 600)
        sampler = Sampler(shell.proc.pid)
        start = sampler.sample()
        phases = []
        for phase in ("invokes", "emits", "messages"):
            sampler.phase = phase
            got = report(server, "phase", 3600)
            phases.append((got["phase"], got["ms"]))
        done = report(server, "done", 600)
        sampler.phase = "after"
        # A few samples after the traffic: the end figure is the last of them.
        while sum(1 for s in sampler.samples if s[1] == "after") < 6:
            time.sleep(0.1)
        sampler.close()
        end = sampler.samples[-1]
        return start, end, sampler.samples, phases, done
    finally:
        if sampler:
            sampler.close()
        shell.kill()
        shutil.rmtree(home, True)


def parked(env, app_dir, options):
    server = env["server"]
    go = threading.Semaphore(0)

    def go_route(_handler):
        go.acquire(timeout=600)
        return 200, [("Access-Control-Allow-Origin", "*")], "go"

    server.routes["/go"] = go_route
    config = dict(reportUrl=server.url("/report"), goUrl=server.url("/go"), blockFetch=True,
                  size=MIB, parked=options.parked, batches=options.batches, inflight=1,
                  listeners=0)
    shell, home = run_shell(env, app_dir, config)
    pid = shell.proc.pid

    def settled():
        # The median of five samples half a second apart.
        values = []
        for _ in range(5):
            values.append((harness.proc_kb(pid, "VmRSS", default=0),
                           harness.proc_kb(pid, "Pss", "smaps_rollup", default=0)))
            time.sleep(0.5)
        values.sort()
        return values[2]

    rows = []
    try:
        report(server, "ready", 600)
        base = settled()
        for b in range(options.batches):
            go.release()
            report(server, "batch", 600)
            now = settled()
            held = options.parked * (b + 1)
            rows.append([str(held), mb(now[0]), mb(now[0] - base[0]), mb(now[1] - base[1]),
                         f"{(now[0] - base[0]) * 1024 / held / MIB:.2f} MiB"])
        return base, rows
    finally:
        shell.kill()
        shutil.rmtree(home, True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--invokes", type=int, default=100_000)
    parser.add_argument("--emits", type=int, default=10_000)
    parser.add_argument("--messages", type=int, default=1_000, help="1 MiB channel messages")
    parser.add_argument("--listeners", type=int, default=5)
    parser.add_argument("--inflight", type=int, default=20, help="invokes in flight")
    parser.add_argument("--parked", type=int, default=100, help="unfetched messages per batch")
    parser.add_argument("--batches", type=int, default=3)
    options = parser.parse_args()
    check_binaries(TEST_SHELL)

    env = dict(display=harness.VirtualDisplay(), bus=harness.SessionBus(),
               server=harness.PageServer())
    app_dir = tempfile.mkdtemp(prefix="zunelo-soak-app-")
    try:
        start, end, samples, phases, done = soak(env, app_dir, options)
        base, parked_rows = parked(env, app_dir, options)
    finally:
        shutil.rmtree(app_dir, True)
        env["server"].close()
        env["bus"].close()
        env["display"].close()

    print()
    print(f"Soak: {options.invokes} invokes ({options.inflight} in flight), {options.emits}"
          f" emissions to {options.listeners} listeners, {options.messages} channel messages"
          f" of 1 MiB; {len(samples)} samples every 0.5 s; page failures: {done['failures']},"
          f" messages received: {done['received']}")
    phase_end = {s[1]: s for s in samples}  # the last sample of each phase
    table(["phase", "time", "shell VmRSS at its end"],
          [[name, f"{ms / 1000:.1f} s", mb(phase_end[name][2]) if name in phase_end else "-"]
           for name, ms in phases])
    print()
    rows = []
    for column, name in ((2, "shell VmRSS"), (3, "shell Pss"), (4, "shell private"),
                         (5, "session VmRSS"), (6, "session Pss")):
        peak = max(samples, key=lambda s: s[column])
        change = (end[column] - start[column]) / start[column] * 100
        rows.append([name, mb(start[column]), f"{mb(peak[column])} ({peak[1]})",
                     mb(end[column]), f"{change:+.1f} %",
                     "yes" if abs(change) <= 5 else "no"])
    table(["memory", "start (after warm-up)", "peak (during)", "end", "end vs start",
           "within 5 %"], rows)
    print()
    print(f"Parked payloads a page never fetches (1 MiB each, batches of {options.parked});"
          f" shell before: VmRSS {mb(base[0])}, Pss {mb(base[1])}")
    table(["parked", "shell VmRSS", "VmRSS held", "Pss held", "held per message"], parked_rows)
    print("(Pss divides shared pages among every process that maps them, other programs'"
          " included, so it moves with the machine; private = Private_Clean + Private_Dirty;"
          f" binaries from {harness.BIN_DIR})")


if __name__ == "__main__":
    main()
