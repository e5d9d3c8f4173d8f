#!/usr/bin/env python3
"""Smoke check of the benchmark peers: each one runs a page that does one of each
window.__bench call and reports every result to the page server.

Usage: python3 bench/peers/smoke.py [pywebview] [qt]     (both when none is named)

Every peer gets its own Xvfb, session bus, HOME and page server (tests/engine/harness.py).
Prints each step with its time in the page; exits non-zero if any step fails or a peer does
not report within the deadline. The Qt peer must be built first (see bench/peers/README.md).
"""

import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "engine"))

import harness  # noqa: E402

PEERS = {
    # name: (wrapper, binary, window title)
    "pywebview": (("/usr/bin/python3",), os.path.join(HERE, "pywebview_peer.py"),
                  "pywebview peer"),
    "qt": ((), os.path.join(REPO, "build", "peers", "qt-peer"), "qt peer"),
}

DEADLINE = 120  # seconds for a whole page run, start-up included

# The page's steps, each reported as {step, ok, ms, detail} as soon as it ends, then {done}.
PAGE_JS = r"""
<script>
(async function () {
  const now = () => performance.now();
  const HOSTILE = "quote \" apostrophe ' backslash \\ \\u0041 line\u2028para\u2029"
      + " <\/script> <!-- --> ${x} `tick` \n\r\t emoji \ud83d\ude00 end";
  // JSON objects are unordered, and Qt's maps sort their keys: compare with sorted keys.
  const canonical = (v) => Array.isArray(v) ? v.map(canonical)
      : v && typeof v === "object"
      ? Object.fromEntries(Object.keys(v).sort().map(k => [k, canonical(v[k])])) : v;
  const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
  const ordered = (a, b) => JSON.stringify(a) === JSON.stringify(b) ? "" : " (keys reordered)";
  let failed = false;

  async function step(name, run) {
    const t = now();
    let ok = false, detail = "";
    try {
      detail = await run();
      ok = true;
    } catch (e) {
      detail = String(e && e.message || e);
      failed = true;
    }
    await report({step: name, ok: ok, ms: now() - t, detail: String(detail)});
  }
  function check(condition, message) {
    if (!condition) throw new Error(message);
  }
  function shown(value) {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text.slice(0, 120);
  }

  let b = null;
  await step("__bench defined", async () => {
    const deadline = now() + 60000;
    while (!window.__bench) {
      check(now() < deadline, "window.__bench never appeared");
      await new Promise(r => setTimeout(r, 10));
    }
    b = window.__bench;
    return b.name;
  });
  if (!b) { await report({done: true}); return; }  // the failed step is reported
  await step("ready", async () => { await b.ready; return "resolved"; });

  await step("call(hostile string)", async () => {
    const back = await b.call(HOSTILE);
    check(back === HOSTILE, "the echo answered " + shown(back));
    return HOSTILE.length + " chars echoed unchanged";
  });
  const VALUE = {s: HOSTILE, n: [0, -1.5, 1e21, null, true, false], o: {"k\"ey": [{}]}};
  await step("call(object)", async () => {
    const back = await b.call(VALUE);
    check(same(back, VALUE), "the echo answered " + shown(back));
    return "echoed unchanged" + ordered(back, VALUE);
  });

  const BIG = 10 * 1024 * 1024;
  await step("big(10 MiB)", async () => {
    const s = await b.big(BIG);
    check(typeof s === "string", "a " + typeof s + ", not a string");
    check(s.length === BIG, s.length + " chars, not " + BIG);
    check(/^x*$/.test(s), "characters other than 'x'");
    return s.length + " chars";
  });

  const RAW = 1024 * 1024;
  if (b.raw === null) {
    await report({step: "raw(1 MiB)", ok: true, ms: 0, detail: "raw is null: no binary path"});
  } else {
    await step("raw(1 MiB)", async () => {
      const bytes = await b.raw(RAW);
      check(bytes instanceof Uint8Array, "not a Uint8Array: " + Object.prototype.toString.call(bytes));
      check(bytes.length === RAW, bytes.length + " bytes, not " + RAW);
      return bytes.length + " bytes" + (b.rawIsEncoded ? " (encoded on the way)" : "");
    });
  }

  await step("3 listeners + emit", async () => {
    const got = [[], [], []];
    got.forEach(list => b.listen(payload => list.push(payload)));
    const payload = {event: "order", text: HOSTILE, n: 42};
    await b.emit(payload);
    got.forEach((list, i) => {
      check(list.length === 1, "listener " + i + " got " + list.length + " events when emit resolved");
      check(same(list[0], payload), "listener " + i + " got " + shown(list[0]));
    });
    return "each of 3 listeners got the payload once" + ordered(got[0][0], payload);
  });

  await report({step: "first page", ok: !failed, ms: 0, detail: "navigating to a second page"});
  location.href = "/second";
})();
</script>
"""

# __bench must be there in every page: the second page makes one call and ends the run.
SECOND_PAGE_JS = r"""
<script>
(async function () {
  const t = performance.now();
  let ok = false, detail = "";
  try {
    while (!window.__bench) {
      if (performance.now() - t > 60000) throw new Error("window.__bench never appeared");
      await new Promise(r => setTimeout(r, 10));
    }
    const back = await window.__bench.call("second page");
    ok = back === "second page";
    detail = "the echo answered " + JSON.stringify(back);
  } catch (e) {
    detail = String(e && e.message || e);
  }
  await report({step: "second page: call", ok: ok, ms: performance.now() - t, detail: detail});
  await report({done: true});
})();
</script>
"""


def run_peer(name):
    wrapper, binary, title = PEERS[name]
    if not os.path.exists(binary):
        print(f"{name}: {binary} is missing (build it first)")
        return False
    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    server = harness.PageServer()
    home = tempfile.mkdtemp(prefix="peer-smoke-")
    shell = None
    ok = True
    try:
        server.page("/smoke", "<!doctype html><meta charset=utf-8><title>peer smoke</title>"
                    + harness.report_script(server) + PAGE_JS)
        server.page("/second", "<!doctype html><meta charset=utf-8><title>second</title>"
                    + harness.report_script(server) + SECOND_PAGE_JS)
        started = time.monotonic()
        shell = harness.Shell(display, bus, home, [server.url("/smoke")], wrapper=wrapper,
                              binary=binary)
        deadline = started + DEADLINE
        while True:
            left = deadline - time.monotonic()
            try:
                item = server.report(timeout=max(left, 0.1))
            except AssertionError:
                print(f"{name}: FAIL no report within {DEADLINE} s"
                      + ("" if shell.running() else f" (exited with {shell.proc.returncode})"))
                ok = False
                break
            if item.get("done"):
                break
            mark = "ok  " if item.get("ok") else "FAIL"
            ok = ok and bool(item.get("ok"))
            print(f"{name}: {mark} {item.get('step'):<22} {item.get('ms', 0):9.1f} ms  "
                  f"{item.get('detail')}")
        if shell.running():
            size = shell.geometry(shell.window(title, timeout=10))[2:]
            ok = ok and size == (1024, 768)
            print(f"{name}: {'ok  ' if size == (1024, 768) else 'FAIL'} window "
                  f"'{title}' is {size[0]}x{size[1]}")
        print(f"{name}: {'passed' if ok else 'FAILED'} "
              f"({time.monotonic() - started:.1f} s from start)")
        if not ok:
            print(f"{name}: standard error of the peer:\n{shell.stderr()[-4000:]}")
    finally:
        if shell:
            shell.kill()
        server.close()
        bus.close()
        display.close()
        shutil.rmtree(home, True)
    return ok


def main():
    names = sys.argv[1:] or list(PEERS)
    unknown = [n for n in names if n not in PEERS]
    if unknown:
        sys.exit(f"unknown peer {unknown[0]}: choose from {', '.join(PEERS)}")
    results = {name: run_peer(name) for name in names}
    print(json.dumps(results))
    sys.exit(0 if all(results.values()) else 1)


if __name__ == "__main__":
    main()
