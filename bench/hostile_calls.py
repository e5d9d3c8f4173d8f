#!/usr/bin/env python3
"""What a hostile remote page costs the host through the call endpoint.

The shell shows an app-origin page holding a remote frame (http://127.0.0.1 from the loopback
page server). Two attacks, each in a fresh shell:

  flood   the remote frame sends N calls with a wrong invoke key (fetch to the endpoint, a few
          hundred in flight). Printed: VmRSS of the shell and of its web process before and
          after, and the lines the shell wrote to standard error.
  huge    the remote frame sends one refused call with a body of M MB: JSON (an array of
          numbers, the heaviest JSON to decode), then raw bytes, then the same JSON as a message
          on the message channel (answered by a console line). Printed: the longest stall
          of the shell's loop thread while the call is in flight (the test shell's
          --loop-probe: a 5 ms timer that came late), the shell's peak VmRSS above what it
          held before (VmHWM, reset before each call) and the answer. Part of the stall is the
          engine's own: it receives the whole request on the loop thread before any code of
          ours sees it.

The remote frame gets the launch's key from the harness's stand-in for the engine's fetch, put
ahead of the bridge with the test shell's --early-page-script (no page can do that), or, with a
build older than that option, by wrapping window.fetch as a page could then. Prints figures;
asserts nothing.

    ZUNELO_BIN_DIR=build/debug/bin python3 bench/hostile_calls.py [--calls N] [--mb M]
"""

import argparse
import json
import os
import queue
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

import harness  # noqa: E402

MB = 1024 * 1024
KEY_LINE = "invoke key that did not match"

TOP_JS = r"""
<script>addEventListener('load', () => report({tag: 'top'}));</script>
<iframe src="FRAME_URL"></iframe>
"""

FRAME_JS = r"""
<script>
const C = CONFIG;
const URL_NOTIFY = 'ipc://localhost/plugin%3Anotification%7Cnotify';
// A build without --early-page-script: the harness's stand-in, put in late as a page could.
if (window.__tap === undefined) TAP_JS
const theKey = () => window.__tap.key;
const headers = (type, k) => ({'Content-Type': type, 'Zunelo-Callback': '1',
                               'Zunelo-Error': '2', 'Zunelo-Invoke-Key': k});
const go = () => fetch(C.goUrl).then((r) => r.text());

async function flood(n, inflight) {
  let settled = 0, statuses = {};
  const one = () => fetch(URL_NOTIFY, {method: 'POST', body: '{}',
                                       headers: headers('application/json', 'x'.repeat(20))})
      .then((r) => { statuses[r.status] = (statuses[r.status] || 0) + 1; settled++; },
            () => { statuses.failed = (statuses.failed || 0) + 1; settled++; });
  for (let sent = 0; sent < n; sent++) {
    one();
    // A few hundred in flight when calls are answered; all of them when they never are.
    if (sent % inflight === inflight - 1) {
      const until = settled + inflight / 2, deadline = performance.now() + 200;
      while (settled < Math.min(until, sent) && performance.now() < deadline)
        await new Promise((r) => setTimeout(r, 1));
    }
  }
  const deadline = performance.now() + 60000;
  while (settled < n && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return {settled, statuses};
}

const consoleErrors = [];
const consoleError = console.error.bind(console);
console.error = (...a) => { consoleErrors.push(a.map(String).join(' ')); consoleError(...a); };

async function huge(kind, mb) {
  const size = mb * C.MB;
  const body = kind === 'raw' ? new Uint8Array(size) : '[' + '0,'.repeat(size / 2 - 1) + '0]';
  await report({tag: 'armed', kind});
  await go();
  const t0 = performance.now();
  let answer;
  if (kind === 'message') {
    // On the message channel: whatever the host makes of it comes back as a console line.
    consoleErrors.length = 0;
    window.ipc.postMessage('{"cmd":"plugin:notification|notify","callback":1,"error":2,' +
        '"__ZUNELO_INVOKE_KEY__":' + JSON.stringify(theKey()) + ',"payload":' + body + '}');
    window.ipc.postMessage('not json');
    while (consoleErrors.length === 0) await new Promise((r) => setTimeout(r, 5));
    return {answer: consoleErrors[0], ms: performance.now() - t0};
  }
  try {
    const r = await fetch(URL_NOTIFY, {method: 'POST', body, headers: headers(
        kind === 'json' ? 'application/json' : 'application/octet-stream', theKey())});
    const text = await r.text();
    answer = r.status + ' ' + text.slice(0, 200);
  } catch (e) { answer = 'failed ' + e; }
  return {answer, ms: performance.now() - t0};
}

addEventListener('load', async () => {
  // One answered call first: the transport's request carries the key.
  try { await window.__ZUNELO_BRIDGE__.invoke('plugin:window|title', {}); } catch (e) {}
  if (C.mode === 'flood') {
    await report({tag: 'ready'});
    await go();
    report({tag: 'flood', ...(await flood(C.calls, C.inflight))});
  } else {
    for (const kind of ['json', 'raw', 'message'])
      report({tag: 'huge', kind, ...(await huge(kind, C.mb))});
  }
});
</script>
"""


def web_process(sid):
    for pid, name, fields in harness.processes():
        if int(fields[3]) == sid and "WebProces" in name:
            return pid
    return None


def settled_rss(pid, seconds=10.0):
    """VmRSS once it stops moving by more than 1 MB over half a second (at most `seconds`)."""
    deadline = time.monotonic() + seconds
    last = harness.proc_kb(pid, "VmRSS", default=0)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = harness.proc_kb(pid, "VmRSS", default=0)
        if abs(now - last) < 1024:
            return now
        last = now
    return last


class Run:
    def __init__(self, env, mode, options):
        self.env = env
        self.server = env["server"]
        self.server.clear_reports()
        self.steps = queue.Queue()
        self.server.routes["/go"] = lambda _h: (
            self.steps.get(timeout=600) or (200, [("Access-Control-Allow-Origin", "*")], "go"))
        config = dict(mode=mode, goUrl=self.server.url("/go"), calls=options.calls,
                      inflight=options.inflight, mb=options.mb, MB=MB)
        self.server.page("/frame", "<!doctype html><meta charset=utf-8>"
                         + harness.report_script(self.server)
                         + FRAME_JS.replace("CONFIG", json.dumps(config))
                            .replace("TAP_JS", harness.TAP_JS.strip()))
        self.home = tempfile.mkdtemp(prefix="zunelo-hostile-")
        app_dir = os.path.join(self.home, "app")
        os.makedirs(app_dir)
        with open(os.path.join(app_dir, "top.html"), "w") as f:
            f.write("<!doctype html><meta charset=utf-8>" + harness.report_script(self.server)
                    + TOP_JS.replace("FRAME_URL", self.server.url("/frame")))
        tap = os.path.join(self.home, "tap.js")
        with open(tap, "w") as f:
            f.write(harness.TAP_JS)
        self.probe = os.path.join(self.home, "loop-probe")
        self.shell = harness.Shell(env["display"], env["bus"], self.home,
                                   ["--url", "top.html", "--app-dir", app_dir,
                                    "--early-page-script", tap, "--loop-probe", self.probe])
        self.pid = self.shell.proc.pid

    def stalls(self, start, end):
        """Stalls of the loop thread (ms) that overlap [start, end] (time.monotonic())."""
        try:
            with open(self.probe) as f:
                lines = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
        except OSError:
            return None  # a build without --loop-probe
        return [gap for stop, gap in lines if stop >= start * 1000 and stop - gap <= end * 1000]

    def report(self, tag, timeout=600):
        return self.server.report(timeout=timeout, match=lambda r: r.get("tag") == tag)

    def go(self):
        self.steps.put(None)

    def close(self):
        self.shell.kill()
        shutil.rmtree(self.home, True)


def flood(env, options):
    run = Run(env, "flood", options)
    try:
        run.report("ready")
        web = web_process(run.pid)
        host0, web0 = settled_rss(run.pid), settled_rss(web)
        lines0 = run.shell.stderr().count(KEY_LINE)
        t0 = time.monotonic()
        run.go()
        # Calls that are never answered never settle: then wait for their stderr lines.
        done = None
        deadline = time.monotonic() + 900
        while time.monotonic() < deadline:
            try:
                done = run.server.report(timeout=1, match=lambda r: r.get("tag") == "flood")
                break
            except AssertionError:
                if run.shell.stderr().count(KEY_LINE) - lines0 >= options.calls:
                    break
        seconds = time.monotonic() - t0
        host1, web1 = settled_rss(run.pid, 30), settled_rss(web, 30)
        lines = run.shell.stderr().count(KEY_LINE) - lines0
        return dict(host=(host0, host1), web=(web0, web1), lines=lines, seconds=seconds,
                    page=done)
    finally:
        run.close()


def clear_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def huge(env, options):
    run = Run(env, "huge", options)
    rows = []
    try:
        run.report("top")
        for _ in ("json", "raw", "message"):
            armed = run.report("armed")
            base = settled_rss(run.pid)
            clear_peak(run.pid)
            start = time.monotonic()
            run.go()
            got = run.report("huge")
            stalls = run.stalls(start, time.monotonic())
            peak = harness.proc_kb(run.pid, "VmHWM", default=0)
            rows.append(dict(kind=armed["kind"], base=base, peak=peak,
                             answer=got["answer"], ms=got["ms"], stalls=stalls))
        return rows
    finally:
        run.close()


def mb(kb_value):
    return f"{kb_value / 1024:.0f} MB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=60_000, help="wrong-key calls")
    parser.add_argument("--inflight", type=int, default=200, help="wrong-key calls in flight")
    parser.add_argument("--mb", type=int, default=64, help="size of the refused bodies")
    parser.add_argument("--only", choices=("flood", "huge"))
    options = parser.parse_args()
    if not os.path.exists(harness.TEST_SHELL):
        sys.exit(f"missing {harness.TEST_SHELL}")
    env = dict(display=harness.VirtualDisplay(), bus=harness.SessionBus(),
               server=harness.PageServer())
    try:
        if options.only in (None, "flood"):
            f = flood(env, options)
            print(f"\n{options.calls} wrong-key calls in {f['seconds']:.1f} s"
                  f" (page: {json.dumps(f['page'] and {k: f['page'][k] for k in ('settled', 'statuses')})})")
            print(f"  shell VmRSS        {mb(f['host'][0])} -> {mb(f['host'][1])}"
                  f" ({(f['host'][1] - f['host'][0]) / 1024:+.0f} MB)")
            print(f"  web process VmRSS  {mb(f['web'][0])} -> {mb(f['web'][1])}"
                  f" ({(f['web'][1] - f['web'][0]) / 1024:+.0f} MB)")
            print(f"  wrong-key lines on standard error: {f['lines']}")
        if options.only in (None, "huge"):
            print(f"\nOne refused call with a {options.mb} MB body from a remote frame:")
            for r in huge(env, options):
                stalls = ("n/a" if r["stalls"] is None else
                          f"{max(r['stalls'], default=0)} ms (of {len(r['stalls'])} over 20 ms,"
                          f" {sum(r['stalls'])} ms in all)")
                print(f"  {r['kind']:<4}  longest loop stall {stalls},"
                      f" answer after {r['ms']:.0f} ms, peak VmRSS {mb(r['peak'])}"
                      f" ({(r['peak'] - r['base']) / 1024:+.0f} MB over {mb(r['base'])}):"
                      f" {r['answer'][:90]!r}")
    finally:
        env["server"].close()
        env["bus"].close()
        env["display"].close()


if __name__ == "__main__":
    main()
