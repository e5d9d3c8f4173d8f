#!/usr/bin/env python3
"""Smoke check of bare-direct: one page drives window.__direct through its answers, refusals
and documents, and reports every result to the page server.

Usage: python3 bench/bare_direct/smoke.py   (ZUNELO_BIN_DIR picks the build, default
build/bench/bin; scripts/bench.sh builds it)

Prints each case; exits non-zero if one fails or the page does not report in time.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "engine"))

from common import Run, Session  # noqa: E402
from programs import BARE_DIRECT  # noqa: E402

# Each case: [name, async function returning what it saw, what it must see].
PAGE = r"""<!doctype html><meta charset=utf-8><body><script>
const echo = (text) => __direct("/echo", text);
const settled = (p) => p.then((v) => "resolved: " + v, (e) => "rejected: " + e);
// A promise that has not settled by the time a later call's answer has come back.
const stillPending = async (p) => {
  let done = false;
  p.then(() => (done = true), () => (done = true));
  await echo("after");
  return done ? "settled" : "pending";
};
const frame = (html) => new Promise((resolve) => {
  const f = document.createElement("iframe");
  f.onload = () => resolve(f);
  f.srcdoc = html;
  document.body.appendChild(f);
});
const TEXTS = ["", "plain", "a\u0000b", "\u00e9\u2603\u{1F600}", '"quoted" \\ <\/script>',
               "x".repeat(1 << 20)];
const CASES = [
  ...TEXTS.map((t, i) => [`echo of text ${i} (${t.length} chars)`,
                          async () => (await echo(t)) === t, true]),
  ["a JSON string of 10 bytes", async () => JSON.parse(await __direct("/big/10", "")),
   "xxxxxxxxxx"],
  ["raw bytes", async () => {
    const r = await __direct("/raw/300", "");
    return [Object.prototype.toString.call(r), r.length, r[0], r[299]];
  }, ["[object Uint8Array]", 300, 0, 43]],
  ["the frame's URL", () => __direct("/origin", ""), location.href],
  ["an unknown path", () => settled(__direct("/nope", "")), "rejected: unknown path"],
  ...[[], ["/echo"], ["/echo", 1], [{}, "x"], ["/echo", "x", "y"]].map((args, i) => [
    `wrong arguments ${i}`, () => settled(__direct(...args)),
    "rejected: __direct(path, text) takes two strings"]),
  ["50 calls at once", async () => {
    const all = await Promise.all(Array.from({length: 50}, (_, i) => echo(String(i))));
    return all.join(",");
  }, Array.from({length: 50}, (_, i) => i).join(",")],
  ["a child frame's URL", async () => {
    const f = await frame("<p>child");
    return f.contentWindow.__direct("/origin", "");
  }, "about:srcdoc"],
  ["a function kept from the frame's previous document sends nothing", async () => {
    const f = await frame("<p>first");
    const old = f.contentWindow.__direct;
    await new Promise((resolve) => { f.onload = resolve; f.srcdoc = "<p>second"; });
    const before = +(await __direct("/calls", ""));
    const call = old("/echo", "stale");
    const after = +(await __direct("/calls", ""));
    return [await stillPending(call), after - before];
  }, ["pending", 1]],
  ["an unpaired surrogate arrives as U+FFFD", () => echo("a\ud800b\udc00"), "a\ufffdb\ufffd"],
];
addEventListener("load", async () => {
  const results = [];
  for (const [name, run, expected] of CASES) {
    fetch("/report", {method: "POST", mode: "no-cors", body: JSON.stringify({step: name})});
    let got;
    try { got = await run(); } catch (e) { got = "threw: " + e; }
    results.push({name, ok: JSON.stringify(got) === JSON.stringify(expected),
                  got: String(JSON.stringify(got)).slice(0, 120)});
  }
  fetch("/report", {method: "POST", mode: "no-cors", body: JSON.stringify({results})});
});
</script>"""


def main():
    why = BARE_DIRECT.missing()
    if why:
        sys.exit(f"bare-direct: {why}")
    session = Session()
    try:
        session.server.page("/smoke.html", PAGE)
        with Run(session, BARE_DIRECT, session.server.url("/smoke.html")) as shell:
            try:
                got = session.server.report(timeout=60, match=lambda r: "results" in r)
            except AssertionError:
                steps = [r["step"] for r in session.server.reports if "step" in r]
                print("last case started:", steps[-1] if steps else "none")
                print(shell.own_stderr())
                raise
    finally:
        session.close()
    failed = 0
    for r in got["results"]:
        print(f"{'ok  ' if r['ok'] else 'FAIL'} {r['name']}" + ("" if r["ok"] else f": {r['got']}"))
        failed += not r["ok"]
    print(json.dumps({"cases": len(got["results"]), "failed": failed}))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
