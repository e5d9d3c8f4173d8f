#!/usr/bin/env python3
"""Invoke round trips of the shell against the engine's own limit, in the real engine.

Shell side: zunelo-test-shell --app-dir DIR --url primary.html, so the page runs at the app
origin (zunelo://localhost/) and calls granted commands through
window.__ZUNELO_BRIDGE__.invoke. Bare side: bare-echo on a loopback page doing the same fetch
POST to echo://localhost/x with the same headers (Content-Type, Zunelo-Callback, Zunelo-Error,
Zunelo-Invoke-Key) and reading the JSON answer.

Measured inside the page (performance.now()), reported to the loopback page server:
  - sequential calls (one in flight) and parallel calls (a fixed number in flight), per call;
  - 10 MiB sent to the host as JSON text and as raw bytes, answered by a small value (the shell
    has no granted command that returns 10 MiB; bare-echo's echo://localhost/null answers
    "null"), and, on the bare side only, the full 10 MiB echo (there and back);
  - the fallback path: a page whose CSP (connect-src 'self') blocks fetch to ipc://, so the
    transport falls back to the message channel; bare side: a script message handler that
    answers by evaluating a script in the page.
Rounds alternate shell and bare processes so that the drift of a shared machine falls on
both. Prints figures; asserts nothing.

    python3 bench/engine/invoke.py [--rounds N] [--seq N] [--par N] [--inflight N]
"""

import argparse
import json
import os
import shutil
import tempfile

from common import BARE_ECHO, TEST_SHELL, check_binaries, harness, summary, table

SHELL_COMMANDS = ["plugin:notification|is_permission_granted", "plugin:window|title"]
BIG = 10 * 1024 * 1024
KEY = "0123456789abcdefghij"

PAGE_JS = r"""
const C = __CONFIG__;
const RUN = C.run;
function rand() { return crypto.getRandomValues(new Uint32Array(1))[0]; }
function report(value) {
  return fetch(C.reportUrl, {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});
}
let violations = 0;
addEventListener('securitypolicyviolation', () => { violations++; });

function shellCaller(cmd) {
  const B = window.__ZUNELO_BRIDGE__;
  return { call: () => B.invoke(cmd, {}), upload: (body) => B.invoke(cmd, body) };
}
function post(url, body, type) {
  return fetch(url, {method: 'POST', body, headers: {
    'Content-Type': type, 'Zunelo-Callback': String(rand()), 'Zunelo-Error': String(rand()),
    'Zunelo-Invoke-Key': C.key}});
}
function encode(body) {
  return body instanceof Uint8Array ? [body, 'application/octet-stream']
                                    : [JSON.stringify(body), 'application/json'];
}
const bareFetch = {
  call: () => post('echo://localhost/x', JSON.stringify({}), 'application/json')
                .then((r) => r.json()),
  upload: (body) => post('echo://localhost/null', ...encode(body)).then((r) => r.json()),
  echo: (body) => post('echo://localhost/x', ...encode(body))
                .then((r) => body instanceof Uint8Array ? r.arrayBuffer() : r.json()),
};
const pending = new Map();
window.__echoReply = (m) => { const f = pending.get(m.callback); pending.delete(m.callback); f(m.payload); };
const bareMessage = {
  call: () => new Promise((resolve) => {
    const id = rand();
    pending.set(id, resolve);
    window.webkit.messageHandlers.echo.postMessage(JSON.stringify({
      cmd: 'echo', callback: id, error: rand(), payload: {},
      options: {headers: {}, customProtocolIpcBlocked: true}, __ZUNELO_INVOKE_KEY__: C.key}));
  }),
};

async function seq(caller, n) {
  const t = performance.now();
  for (let i = 0; i < n; i++) await caller.call();
  return performance.now() - t;
}
async function par(caller, n, inflight) {
  let started = 0;
  async function lane() { while (started < n) { started++; await caller.call(); } }
  const t = performance.now();
  await Promise.all(Array.from({length: inflight}, lane));
  return performance.now() - t;
}
async function timed(f) { const t = performance.now(); const v = await f(); return [performance.now() - t, v]; }

async function main() {
  const out = [];
  const targets = C.mode === 'shell'
      ? C.commands.map((cmd) => [cmd, shellCaller(cmd)])
      : [['echo', C.path === 'fallback' ? bareMessage : bareFetch]];
  for (const [name, caller] of targets) {
    const answer = await caller.call();
    out.push({what: 'answer', name, value: JSON.stringify(answer).slice(0, 60)});
    await seq(caller, C.warm);
    for (let r = 0; r < C.reps; r++) {
      out.push({what: 'seq', name, n: C.seq, ms: await seq(caller, C.seq)});
      out.push({what: 'par', name, n: C.par, ms: await par(caller, C.par, C.inflight)});
    }
  }
  if (C.big) {
    const [name, caller] = targets[0];
    const json = {data: 'x'.repeat(C.bigBytes - 11)};  // JSON text of exactly bigBytes
    const raw = new Uint8Array(C.bigBytes);
    for (let r = 0; r < C.bigReps; r++) {
      out.push({what: 'up-json', name, ms: (await timed(() => caller.upload(json)))[0]});
      out.push({what: 'up-raw', name, ms: (await timed(() => caller.upload(raw)))[0]});
      if (caller.echo) {
        const [ms1, back1] = await timed(() => caller.echo(json));
        out.push({what: 'echo-json', name, ms: ms1, ok: back1.data.length === json.data.length});
        const [ms2, back2] = await timed(() => caller.echo(raw));
        out.push({what: 'echo-raw', name, ms: ms2, ok: back2.byteLength === raw.byteLength});
      }
    }
  }
  await report({run: RUN, mode: C.mode, path: C.path, violations, results: out});
  if (C.next) location.href = C.next;
}
addEventListener('load', () => main().catch((e) => report({run: RUN, error: String(e)})));
"""


def page(config, csp=None):
    head = "<!doctype html><meta charset=utf-8><title>bench</title>"
    if csp:
        head += f'<meta http-equiv="Content-Security-Policy" content="{csp}">'
    return head + "<script>" + PAGE_JS.replace("__CONFIG__", json.dumps(config)) + "</script>"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--reps", type=int, default=2, help="repetitions per process")
    parser.add_argument("--seq", type=int, default=2000)
    parser.add_argument("--par", type=int, default=2000)
    parser.add_argument("--inflight", type=int, default=50)
    parser.add_argument("--fallback-calls", type=int, default=1000)
    parser.add_argument("--big-reps", type=int, default=3)
    options = parser.parse_args()
    check_binaries(TEST_SHELL, BARE_ECHO)

    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    server = harness.PageServer()
    app_dir = tempfile.mkdtemp(prefix="zunelo-bench-app-")
    common = dict(reportUrl=server.url("/report"), key=KEY, warm=200, reps=options.reps,
                  seq=options.seq, par=options.par, inflight=options.inflight,
                  bigBytes=BIG, bigReps=options.big_reps, commands=SHELL_COMMANDS)
    fallback = dict(common, path="fallback", seq=options.fallback_calls,
                    par=options.fallback_calls, big=False, next=None)
    csp = f"connect-src 'self' {server.origin}"

    def write_pages(run_id):
        # The app origin's URLs take no query, so each run's pages carry their run id.
        with open(os.path.join(app_dir, "primary.html"), "w") as f:
            f.write(page(dict(common, run=run_id, mode="shell", path="primary", big=True,
                              next="fallback.html")))
        with open(os.path.join(app_dir, "fallback.html"), "w") as f:
            f.write(page(dict(fallback, run=run_id, mode="shell"), csp))
        server.page("/bare/primary.html", page(dict(common, run=run_id, mode="bare",
                                                    path="primary", big=True,
                                                    next="fallback.html")))
        server.page("/bare/fallback.html", page(dict(fallback, run=run_id, mode="bare"), csp))

    runs = []
    try:
        for i in range(options.rounds):
            order = ["shell", "bare"] if i % 2 == 0 else ["bare", "shell"]
            for mode in order:
                run_id = f"{i}-{mode}"
                write_pages(run_id)
                home = tempfile.mkdtemp(prefix="zunelo-bench-")
                if mode == "shell":
                    proc = harness.Shell(display, bus, home, ["--app-dir", app_dir, "--url",
                                                              "primary.html"])
                else:
                    proc = harness.Shell(display, bus, home,
                                         [server.url("/bare/primary.html")],
                                         binary=BARE_ECHO)
                try:
                    for path in ("primary", "fallback"):
                        got = server.report(timeout=600, match=lambda r: r.get("run") == run_id)
                        if "error" in got:
                            raise SystemExit(f"{mode} page failed: {got['error']}")
                        runs.append(got)
                        print(f"round {i + 1}/{options.rounds} {mode:5} {got['path']:8} done"
                              f" (CSP violations seen: {got['violations']})", flush=True)
                finally:
                    proc.kill()
                    shutil.rmtree(home, True)
    finally:
        shutil.rmtree(app_dir, True)
        server.close()
        bus.close()
        display.close()
    print_tables(runs, options)


def print_tables(runs, options):
    samples = {}
    answers = {}
    for run in runs:
        for r in run["results"]:
            key = (run["mode"], run["path"], r["what"], r["name"])
            if r["what"] == "answer":
                answers[key] = r["value"]
                continue
            per = r["ms"] / r["n"] * 1000 if "n" in r else r["ms"]
            samples.setdefault(key, []).append(per)
    print()
    print("answers: " + ", ".join(f"{k[3]} ({k[1]}) -> {v}" for k, v in answers.items()))
    print()
    bare = {k[1:3]: summary(v) for k, v in samples.items() if k[0] == "bare"}
    rows = []
    for key, values in samples.items():
        mode, path, what, name = key
        med, q1, q3, lo, hi = summary(values)
        base = bare.get((path, what))
        unit = "us/call" if what in ("seq", "par") else "ms"
        row = [f"{path} {what}", name, f"{med:.1f} {unit}", f"{q1:.1f}-{q3:.1f}",
               f"{lo:.1f}-{hi:.1f}", str(len(values))]
        if what.startswith(("up", "echo")):
            moved = BIG / 2**20 * (2 if what.startswith("echo") else 1)
            row.append(f"{moved / (med / 1000):.0f} MB/s")
        else:
            row.append("")
        row.append(f"{med / base[0]:.2f}x" if base and mode == "shell" else "")
        rows.append(row)
    table(["figure", "caller", "median", "IQR", "min-max", "n", "throughput", "vs bare"], rows)
    print()
    for what in ("seq", "par"):
        shell = {k[3]: summary(v)[0] for k, v in samples.items()
                 if k[:3] == ("shell", "primary", what)}
        light = min(shell, key=shell.get)
        ratio = shell[light] / bare[("primary", what)][0]
        print(f"primary {what}: lightest granted command {light}: {ratio:.2f}x bare-echo"
              f"   goal <= 1.15x: {'holds' if ratio <= 1.15 else 'does not hold'}")
    print(f"({options.rounds} rounds, shell and bare alternating, {options.reps} repetitions per"
          f" process; {options.seq} sequential, {options.par} parallel with {options.inflight}"
          f" in flight; 10 MiB = {BIG} bytes; MB = 2^20 bytes; shared, loaded machine)")


if __name__ == "__main__":
    main()
