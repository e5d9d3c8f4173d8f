"""The direct channel in the real engine: calls over the socket between the web process's
extension and the host, under the faults and loads a page or the machine can bring.

Every page here counts, through the harness's stand-in (TAP_JS), how its transport's calls
went: over the direct function, refused by it as not sent, by the endpoint or as messages.
The shell runs on the direct path whatever the run's path.
"""

import json
import os
import signal
import sys
import unittest

from harness import (TAP_JS, EngineCase, call_path, proc_kb, report_script, wait_for)
from test_hostile_calls import WRAP_JS, loop_stalls, time_ms, web_process

ACL = "Command {} not allowed by ACL"
KEY_LINE = "invoke key that did not match"
TOO_MANY = "too many calls are waiting for the host"
# The longest the loop thread may stall while a page floods the channel; the loop takes no
# part in a call of the test group, so anything near this is a fault.
STALL_MS = 2500

# Counts the document's calls by path; echo(value) is the stream group's echo.
PATH_JS = r"""
<script>
const B = window.__ZUNELO_BRIDGE__;
const tap = window.__tap;
const path = {direct: 0, notSent: 0, fetch: 0, post: 0};
tap.direct = (real, command, head, body) => {
  path.direct++;
  const sent = real(command, head, body);
  sent.catch((e) => { if (e === 0) path.notSent++; });
  return sent;
};
tap.fetch = (real, url, init) => {
  if (String(url).startsWith('ipc:')) path.fetch++;
  return real(url, init);
};
tap.post = (real, text) => { path.post++; return real(text); };
const echo = (value) => B.invoke('plugin:tray|set_title', {value});
const timer = (ms, value) => new Promise((r) => setTimeout(() => r(value), ms));
const outcome = (promise) => promise.then((v) => ({ok: v}), (e) => ({err: e}));
const warnings = [];
const warn = console.warn.bind(console);
console.warn = (...a) => { warnings.push(a.map(String).join(' ')); warn(...a); };
</script>
"""

# The first load keeps a thousand calls in flight, as each answer sends the next; the load
# after the web process's end makes a hundred calls once.
KILLED_JS = r"""
<script>
addEventListener('load', async () => {
  const mode = await (await fetch(MODE_URL)).text();
  if (mode === 'pump') {
    let answered = 0, wrong = 0, next = 0;
    const pump = () => {
      const value = next++;
      echo(value).then((got) => { if (got !== value) wrong++; answered++; pump(); },
                       () => { wrong++; answered++; pump(); });
    };
    for (let i = 0; i < 1000; i++) pump();
    while (answered < 5000) await timer(5);
    report({tag: 'pumping', answered, wrong, path});
  } else {
    const values = Array.from({length: 100}, (_, i) => 'after-' + i);
    const got = await Promise.all(values.map((v) => outcome(echo(v))));
    report({tag: 'after', right: got.filter((g, i) => g.ok === values[i]).length,
            wrong: got.filter((g, i) => g.ok !== values[i]).slice(0, 3), path});
  }
});
</script>
"""

# Callback ids are drawn in sequence here: 200,000 random 32-bit ids in the table at once would
# share one a few times (the later registration wins), and a call would never settle.
FLOOD_JS = r"""
<script>
let nextId = 1;
window.crypto.getRandomValues = (array) => { array[0] = nextId++; return array; };
addEventListener('load', async () => {
  await echo('warm');
  await report({tag: 'armed'});
  await fetch(GO_URL);
  const n = CALLS, all = [];
  const start = performance.now();
  for (let i = 0; i < n; i++)
    all.push(echo(i).then((v) => v === i ? 'ok' : 'wrong', (e) => 'refused: ' + e));
  const posted = performance.now() - start;
  const counts = {};
  for (const got of await Promise.all(all)) counts[got] = (counts[got] || 0) + 1;
  const answered = performance.now() - start;
  const later = await Promise.all([1, 2, 3].map((v) => outcome(echo(v))));
  report({tag: 'flood', counts, later, posted, answered, path});
});
</script>
"""

# a.html sends large and small calls and leaves at once for b.html, whose own calls must get
# their own answers and nothing of a.html's.
LEAVING_JS = r"""
<script>
addEventListener('load', () => {
  for (let i = 0; i < 20; i++) B.invoke('plugin:tray|new', {result: 1000000});
  for (let i = 0; i < 1000; i++) echo('a-' + i);
  location.href = 'b.html';
});
</script>
"""
ARRIVED_JS = r"""
<script>
addEventListener('load', async () => {
  const values = Array.from({length: 1000}, (_, i) => 'b-' + i);
  const got = await Promise.all(values.map((v) => outcome(echo(v))));
  // Behind every answer of a.html's calls, if the host still writes them.
  const big = await outcome(B.invoke('plugin:tray|new', {result: 1000000}));
  report({tag: 'arrived', right: got.filter((g, i) => g.ok === values[i]).length,
          wrong: got.filter((g, i) => g.ok !== values[i]).slice(0, 3),
          big: big.ok ? big.ok.length : big, warnings, path});
});
</script>
"""

# Wrappers the page puts on the built-ins before the bridge starts (for the test, as part of the
# early page script): each keeps the strings it is handed, until stopped.
EARLY_WRAPPERS_JS = r"""
(function () {
  'use strict';
  const seen = [];
  let on = true;
  const apply = Reflect.apply, push = Array.prototype.push, construct = Reflect.construct;
  const keep = (values) => {
    if (!on) return;
    for (const v of values) if (typeof v === 'string') apply(push, seen, [v]);
  };
  function wrap(object, name) {
    const original = object[name];
    object[name] = function (...args) {
      keep(args);
      keep([this]);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
  }
  for (const name of ['slice', 'indexOf', 'toLowerCase', 'concat', 'split', 'replace'])
    wrap(String.prototype, name);
  for (const name of ['stringify', 'parse']) wrap(JSON, name);
  for (const name of ['from', 'isArray']) wrap(Array, name);
  for (const name of ['join', 'push', 'map']) wrap(Array.prototype, name);
  for (const name of ['fromEntries', 'entries', 'getOwnPropertyDescriptor']) wrap(Object, name);
  for (const name of ['get', 'entries']) wrap(Headers.prototype, name);
  wrap(Promise.prototype, 'then');
  Object.defineProperty(window, '__early', {value: {seen, stop() { on = false; }}});
})();
"""


class EngineTest(EngineCase):
    def start_local(self, files, *args):
        """Starts the shell on files["page.html"] at the app origin, each file with the
        report function and PATH_JS ahead of it, on the direct path with the stream group."""
        head = "<!doctype html><meta charset=utf-8>" + report_script(self.server) + PATH_JS
        folder = self.app_dir({name: head + text for name, text in files.items()})
        return self.start_shell("--url", "page.html", "--app-dir", folder, "--stream-group",
                                "on", *self.tap_args(), *call_path("direct"), *args)

    def tagged(self, tag, timeout=120):
        return self.server.report(timeout=timeout, match=lambda r: r.get("tag") == tag)

    def assertAllDirect(self, path):
        self.assertGreater(path["direct"], 0, path)
        self.assertEqual((path["notSent"], path["fetch"], path["post"]), (0, 0, 0), path)

    def test_a_web_process_killed_with_calls_in_flight_leaves_the_host_and_comes_back(self):
        modes = ["pump"]
        self.server.routes["/mode"] = lambda _h: (
            200, [("Access-Control-Allow-Origin", "*")], modes.pop(0) if modes else "check")
        page = KILLED_JS.replace("MODE_URL", json.dumps(self.server.url("/mode")))
        shell = self.start_local({"page.html": page})
        pumping = self.tagged("pumping")
        self.assertEqual(pumping["wrong"], 0)
        self.assertAllDirect(pumping["path"])
        first = web_process(shell)
        os.kill(first, signal.SIGKILL)
        # The reloaded document, in a new web process, has a channel of its own.
        after = self.tagged("after")
        self.assertEqual((after["right"], after["wrong"]), (100, []))
        self.assertAllDirect(after["path"])
        self.assertNotEqual(web_process(shell), first)
        self.assertTrue(shell.running())

    def test_a_hundred_thousand_calls_at_once_are_answered_or_refused_clearly(self):
        calls = 100_000
        steps = []
        self.server.routes["/go"] = lambda _h: (
            wait_for(lambda: steps, timeout=60, what="the test's go") and
            (200, [("Access-Control-Allow-Origin", "*")], ""))
        probe = os.path.join(self.home, "loop-probe")
        page = (FLOOD_JS.replace("CALLS", str(calls))
                .replace("GO_URL", json.dumps(self.server.url("/go"))))
        shell = self.start_local({"page.html": page}, "--loop-probe", probe)
        self.tagged("armed")
        host, web = shell.proc.pid, web_process(shell)
        base = proc_kb(host, "VmRSS"), proc_kb(web, "VmRSS")
        for pid in (host, web):
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # VmHWM starts again from here
        start = time_ms()
        steps.append(True)
        flood = self.tagged("flood", timeout=170)
        end = time_ms()
        peaks = proc_kb(host, "VmHWM"), proc_kb(web, "VmHWM")
        stalls = loop_stalls(probe, start, end)
        counts = flood["counts"]
        refused = counts.get("refused: " + TOO_MANY, 0)
        print(f"\n  {calls} calls at once: {counts.get('ok', 0)} answered, {refused} refused; "
              f"posted in {flood['posted']:.0f} ms, settled after {flood['answered']:.0f} ms; "
              f"peak VmRSS shell {base[0] // 1024} -> {peaks[0] // 1024} MB, web process "
              f"{base[1] // 1024} -> {peaks[1] // 1024} MB; longest loop stall "
              f"{max(stalls, default=0)} ms", file=sys.stderr)
        # Beyond the bound, the clear refusal at once; every other call answered rightly.
        self.assertEqual(set(counts) - {"ok", "refused: " + TOO_MANY}, set(), counts)
        self.assertGreater(counts.get("ok", 0), 0)
        self.assertGreater(refused, 0)
        self.assertEqual(sum(counts.values()), calls)
        self.assertEqual(flood["later"], [{"ok": 1}, {"ok": 2}, {"ok": 3}])
        self.assertAllDirect(flood["path"])
        self.assertLess(max(stalls, default=0), STALL_MS, stalls)
        self.assertTrue(shell.running())

    def test_a_document_that_leaves_mid_call_gets_no_answer_in_the_next(self):
        self.start_local({"page.html": LEAVING_JS, "b.html": ARRIVED_JS})
        arrived = self.tagged("arrived")
        self.assertEqual((arrived["right"], arrived["wrong"]), (1000, []))
        self.assertEqual(arrived["big"], 2)  # [index, "xxx..."]
        # An answer for a callback id the document never made warns.
        self.assertEqual(arrived["warnings"], [])
        self.assertAllDirect(arrived["path"])

    def test_an_answer_too_big_for_a_frame_is_fetched_whole_by_the_endpoint(self):
        # Over the 64 MiB a frame may carry: the host parks it, and the page fetches it.
        size = 64 * 1024 * 1024 + 4096
        page = r"""<script>
        addEventListener('load', async () => {
          const got = await outcome(B.invoke('plugin:tray|get_by_id', {size: SIZE}));
          const bytes = got.ok instanceof ArrayBuffer ? new Uint8Array(got.ok) : null;
          const at = [0, 255, 256, 12345, SIZE - 1];
          report({tag: 'parked', length: bytes ? bytes.length : got,
                  sample: bytes ? at.map((i) => bytes[i]) : null,
                  after: await outcome(echo('after')), path});
        });
        </script>""".replace("SIZE", str(size))
        self.start_local({"page.html": page})
        report = self.tagged("parked")
        self.assertEqual(report["length"], size)
        self.assertEqual(report["sample"], [0, 255, 0, 12345 % 256, (size - 1) % 256])
        self.assertEqual(report["after"], {"ok": "after"})
        # The calls went direct; only the parked payload's fetch took the endpoint.
        path = report["path"]
        self.assertGreaterEqual(path["direct"], 2, path)
        self.assertEqual((path["notSent"], path["fetch"], path["post"]), (0, 1, 0), path)

    def test_a_call_the_channel_cannot_carry_goes_alone_by_the_endpoint(self):
        # A body over the limit of a call, and a command that is not well-formed text: each is
        # answered as the endpoint answers it, and the document keeps to the channel.
        page = r"""<script>
        addEventListener('load', async () => {
          const long = await outcome(B.invoke('plugin:tray|set_title', new Uint8Array(LIMIT + 1)));
          const bad = await outcome(B.invoke('plugin:tray|\ud800', {}));
          report({tag: 'turned away', long, bad: String(bad.err),
                  after: await outcome(echo('after')), path});
        });
        </script>""".replace("LIMIT", str(16 * 1024 * 1024))
        self.start_local({"page.html": page})
        report = self.tagged("turned away")
        self.assertEqual(report["long"],
                         {"err": "request body larger than the limit of 16777216 bytes"})
        self.assertTrue(report["bad"].startswith("URIError"), report["bad"])
        self.assertEqual(report["after"], {"ok": "after"})
        path = report["path"]
        self.assertEqual((path["direct"], path["notSent"], path["fetch"], path["post"]),
                         (3, 0, 1, 0), path)

    def test_a_wrong_key_on_the_direct_path_gets_no_answer_and_one_line(self):
        page = r"""<script>
        let rewrite = false;
        tap.direct = (real, command, head, body) => real(command, rewrite
            ? head.replace(/Zunelo-Invoke-Key: [^\r\n]*/, 'Zunelo-Invoke-Key: ' + 'x'.repeat(20))
            : head, body);
        addEventListener('load', async () => {
          const before = await outcome(echo('a'));
          rewrite = true;
          const dropped = outcome(echo('b'));
          rewrite = false;
          const after = await outcome(echo('c'));
          report({tag: 'key', before, after, dropped: await Promise.race([dropped, timer(3000, 'pending')])});
        });
        </script>"""
        shell = self.start_local({"page.html": page})
        report = self.tagged("key")
        self.assertEqual(report, {"tag": "key", "before": {"ok": "a"}, "after": {"ok": "c"},
                                  "dropped": "pending"})
        wait_for(lambda: KEY_LINE in shell.stderr(), what="the wrong-key line")
        self.assertEqual(shell.stderr().count(KEY_LINE), 1)

    def test_a_policy_that_forbids_the_endpoint_leaves_the_direct_path_open(self):
        # connect-src governs the page's requests; the direct path is none.
        page = ("<meta http-equiv=Content-Security-Policy content=\"connect-src 'none'\">"
                "<script>addEventListener('load', async () => {"
                "  const got = [await outcome(echo('x')),"
                "               await outcome(B.invoke('plugin:window|set_title', {}))];"
                "  window.parent.postMessage({got, warnings, path}, '*'); });</script>")
        top = ("<script>addEventListener('message', (m) => report({tag: 'policy', ...m.data}));"
               "</script><iframe src=frame.html></iframe>")
        self.start_local({"page.html": top, "frame.html": page})
        report = self.tagged("policy")
        self.assertEqual(report["got"], [{"ok": "x"},
                                         {"err": ACL.format("plugin:window|set_title")}])
        self.assertEqual(report["warnings"], [])
        self.assertAllDirect(report["path"])

    def test_events_from_the_host_reach_listeners_in_order_and_ahead_of_the_answer(self):
        # The host's scripts take the channel that carries the answers: an event emitted by a
        # command is delivered before the command's answer.
        page = r"""<script>
        const emit = (payload) => B.invoke('plugin:tray|set_tooltip', {event: 'order', payload});
        addEventListener('load', async () => {
          const got = [];
          await window.__ZUNELO__.event.listen('order', (e) => got.push(e.payload));
          const ahead = [];
          for (let i = 0; i < 50; i++) {
            await emit(i);
            ahead.push(got.length === i + 1 && got[i] === i);
          }
          const burst = [];
          for (let i = 50; i < 300; i++) burst.push(emit(i));
          await Promise.all(burst);
          const until = Date.now() + 20000;
          while (got.length < 300 && Date.now() < until) await timer(20);
          report({tag: 'events', got, ahead, path});
        });
        </script>"""
        self.start_local({"page.html": page})
        report = self.tagged("events")
        self.assertEqual(report["got"], list(range(300)))
        self.assertEqual(report["ahead"], [True] * 50)
        self.assertAllDirect(report["path"])

    def test_wrappers_on_the_built_ins_before_and_after_the_bridge_starts_never_see_the_key(self):
        early = self.early_script_args(TAP_JS + EARLY_WRAPPERS_JS)
        # WRAP_JS wraps the built-ins as the page's own script and calls the host on load; its
        # report is replaced by one that also holds what the early wrappers saw.
        wrap = WRAP_JS[:WRAP_JS.index("addEventListener('load'")]
        page = ("<!doctype html><meta charset=utf-8>" + wrap + r"""
        addEventListener('load', async () => {
          const out = [];
          for (const payload of [{options: {title: 'a'}}, new Uint8Array([1, 2]), [3, 4]]) {
            try { out.push({ok: await B.invoke('plugin:notification|notify', payload, {headers: {X: '1'}})}); }
            catch (e) { out.push({err: e}); }
          }
          inside = true;
          window.__early.stop();
          const key = window.__tap.key;
          fetch(REPORT_URL, {method: 'POST', mode: 'no-cors', body: JSON.stringify(
              {tag: 'wrapped', out, seen: [...seen], early: window.__early.seen, key})});
        });
        </script>""").replace("REPORT_URL", json.dumps(self.server.url("/report")))
        self.server.page("/wrapped", page)
        shell = self.start_shell("--url", self.server.url("/wrapped"), *early,
                                 *call_path("direct"))
        report = self.tagged("wrapped")
        notify = "plugin:notification|notify"
        self.assertEqual(report["out"], [{"err": ACL.format(notify)}] * 3)
        key = report["key"]
        self.assertEqual(len(key or ""), 20, key)
        # Both sets of wrappers ran: they saw the call's own values.
        self.assertIn(notify, " ".join(report["seen"]))
        self.assertIn("Zunelo-Invoke-Key", report["early"])
        for name in ("seen", "early"):
            self.assertEqual([s[:200] for s in report[name] if key in s], [], name)
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
