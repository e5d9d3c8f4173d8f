"""A hostile remote page against the call paths, in the real engine: floods of calls with
made-up keys, calls with huge bodies, and wrappers around the built-ins the transport uses.

Each must cost the host little and nothing for long: dropped calls are let go (the host's and
the web process's memory stay flat, standard error gets one line), a huge refused call is
answered without stalling the loop thread (the test shell's --loop-probe records every stall
of it), and no wrapper a page puts on a built-in after the bridge started ever sees the
invoke key.
"""

import json
import os
import queue
import re
import time
import unittest

from harness import EngineCase, call_path, one_path, proc_kb, processes, wait_for

MB = 1024 * 1024
KEY_LINE = "invoke key that did not match"
ACL = "Command {} not allowed by ACL"
NOTIFY = "plugin:notification|notify"
CALL_LIMIT = 16 * MB  # kMaxCallBody
TOO_LONG = f"request body larger than the limit of {CALL_LIMIT} bytes"
# Far above what 20,000 released calls leave (the shell a few MB, the web process up to about
# 40 MB of the page's own promises and responses, not yet collected), far below what 20,000
# kept requests hold (about 12 KB each: 245 MB in the shell, 200 MB in the web process).
FLOOD_GROWTH_KB = {"shell": 60 * 1024, "web process": 100 * 1024}
# The engine itself receives a request on the loop thread before any code of ours sees it:
# for 64 MB, about half a second on a loaded test machine. Decoding the same body there took
# 17 s (unoptimised build).
STALL_MS = 2500


def web_process(shell):
    """The shell's web process (the shell leads its own session)."""
    sid = shell.proc.pid
    return wait_for(lambda: next((pid for pid, name, fields in processes()
                                  if int(fields[3]) == sid and "WebProces" in name), None),
                    what="the web process")


def settled_kb(pid):
    """VmRSS once two readings a quarter second apart differ by less than 1 MB."""
    last = [proc_kb(pid, "VmRSS")]

    def steady():
        now = proc_kb(pid, "VmRSS")
        same = abs(now - last[0]) < 1024
        last[0] = now
        return now if same else None

    return wait_for(steady, timeout=30, interval=0.25, what="steady memory")


FLOOD_JS = r"""
<script>
const B = window.__ZUNELO_BRIDGE__;
const made = 'x'.repeat(20);  // no launch's key
const errors = [];
const error = console.error.bind(console);
console.error = (...a) => { errors.push(a.map(String).join(' ')); error(...a); };
const go = () => fetch(GO_URL).then((r) => r.text());
const pause = () => new Promise((r) => setTimeout(r, 0));
async function flood(n) {
  // Callbacks the made-up calls name: neither may ever run.
  let ran = 0;
  const ok = B.transformCallback(() => ran++), err = B.transformCallback(() => ran++);
  const headers = {'Content-Type': 'application/json', 'Zunelo-Callback': String(ok),
                   'Zunelo-Error': String(err), 'Zunelo-Invoke-Key': made};
  const statuses = {};
  let settled = 0;
  for (let sent = 0; sent < n; sent++) {
    fetch('ipc://localhost/plugin%3Anotification%7Cnotify', {method: 'POST', body: '{}', headers})
      .then((r) => r.status, (e) => 'failed')
      .then((s) => { statuses[s] = (statuses[s] || 0) + 1; settled++; });
    // A few hundred in flight; calls that are never answered only get a moment.
    if (sent % 200 === 199) {
      const until = Math.min(sent - 100, n), deadline = performance.now() + 100;
      while (settled < until && performance.now() < deadline) await pause();
    }
  }
  const deadline = performance.now() + 10000;
  while (settled < n && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return {statuses, ran, settled};
}
async function messages(n) {
  let ran = 0;
  const ok = B.transformCallback(() => ran++), err = B.transformCallback(() => ran++);
  for (let i = 0; i < n; i++) {
    window.ipc.postMessage(JSON.stringify({cmd: 'plugin:notification|notify', callback: ok,
        error: err, payload: {}, options: {}, __ZUNELO_INVOKE_KEY__: made}));
    if (i % 1000 === 999) await pause();
  }
  // Messages are answered in order: once this one's console line is back, the host has
  // handled every message before it.
  errors.length = 0;
  window.ipc.postMessage('not json');
  const deadline = performance.now() + 30000;
  while (errors.length === 0 && performance.now() < deadline) await pause();
  return {ran, errors};
}
async function answered() {
  try { return {ok: await B.invoke('plugin:notification|notify', {options: {title: 't'}})}; }
  catch (e) { return {err: e}; }
}
addEventListener('load', async () => {
  await report({tag: 'ready', before: await answered()});
  await go();
  await report({tag: 'flood', ...(await flood(CALLS)), after: await answered()});
  await go();
  await report({tag: 'messages', ...(await messages(CALLS)), after: await answered()});
});
</script>
"""

HUGE_JS = r"""
<script>
const B = window.__ZUNELO_BRIDGE__;
const go = () => fetch(GO_URL).then((r) => r.text());
async function refused(numbers, key) {
  // JSON of numbers: the heaviest body to decode, about two bytes a number.
  const body = '{"options":[' + '0,'.repeat(numbers - 1) + '0]}';
  await report({tag: 'armed', bytes: body.length});
  await go();
  const r = await fetch('ipc://localhost/plugin%3Anotification%7Cnotify', {method: 'POST', body,
      headers: {'Content-Type': 'application/json', 'Zunelo-Callback': '1', 'Zunelo-Error': '2',
                'Zunelo-Invoke-Key': key}});
  return {status: r.status, response: r.headers.get('Zunelo-Response'), body: await r.text()};
}
addEventListener('load', async () => {
  // The transport's first request carries the key (the harness's stand-in reads it).
  try { await B.invoke('plugin:window|title', {}); } catch (e) {}
  for (const numbers of SIZES)
    await report({tag: 'answer', got: await refused(numbers, window.__tap.key)});
});
</script>
"""

# After the bridge started, the page wraps every built-in the transport could call, and every
# wrapper keeps the strings it is handed (in `this`, the arguments and the objects in them).
# The page then calls the host; on the message channel when its policy blocks the endpoint.
WRAP_JS = r"""
<script>
const B = window.__ZUNELO_BRIDGE__;
const seen = new Set();
const nativeEntries = Headers.prototype.entries;
const apply = Reflect.apply, ownKeys = Reflect.ownKeys, getDesc = Reflect.getOwnPropertyDescriptor;
const isArray = Array.isArray, HeadersClass = Headers;
function scan(value, depth) {
  if (typeof value === 'string') { if (value.length <= 100000) seen.add(value); return; }
  if (depth > 3 || value === null || (typeof value !== 'object' && typeof value !== 'function'))
    return;
  try {
    if (value instanceof HeadersClass) {
      for (const [k, v] of apply(nativeEntries, value, [])) { seen.add(k); seen.add(v); }
      return;
    }
    for (const key of ownKeys(value)) {
      if (typeof key === 'string') seen.add(key);
      const d = getDesc(value, key);
      if (d && 'value' in d) scan(d.value, depth + 1);
    }
  } catch (e) {}
}
let inside = false;
function wrap(object, name) {
  const d = getDesc(object, name);
  if (!d || !d.configurable) return;
  if (typeof d.value === 'function') {
    const original = d.value;
    object[name] = function (...args) {
      if (!inside) { inside = true; try { scan(this, 0); args.forEach((a) => scan(a, 0)); }
                     finally { inside = false; } }
      return new.target ? Reflect.construct(original, args, new.target)
                        : apply(original, this, args);
    };
  } else if (d.get) {
    const get = d.get;
    Object.defineProperty(object, name, {configurable: true, get() {
      if (!inside) { inside = true; try { scan(this, 0); } finally { inside = false; } }
      return apply(get, this, []);
    }});
  }
}
wrap(window, 'fetch');
for (const name of ['set', 'append', 'get', 'has', 'entries', 'forEach', 'keys', 'values'])
  wrap(Headers.prototype, name);
for (const name of ['json', 'text', 'arrayBuffer', 'blob', 'clone', 'status', 'headers', 'ok'])
  wrap(Response.prototype, name);
for (const name of ['stringify', 'parse']) wrap(JSON, name);
for (const name of ['from', 'isArray']) wrap(Array, name);
for (const name of ['fromEntries', 'entries', 'assign', 'keys']) wrap(Object, name);
for (const name of ['push', 'map', 'join', 'forEach', Symbol.iterator]) wrap(Array.prototype, name);
for (const name of ['slice', 'split', 'indexOf', 'toLowerCase', 'concat', 'replace'])
  wrap(String.prototype, name);
wrap(Promise.prototype, 'then');
wrap(Uint8Array, 'from');
wrap(ArrayBuffer, 'isView');
wrap(window, 'encodeURIComponent');
for (const name of ['call', 'apply', 'bind']) wrap(Function.prototype, name);
for (const type of [Map, Uint8Array, ArrayBuffer, Headers, Object])
  Object.defineProperty(type, Symbol.hasInstance, {configurable: true, value(v) {
    if (!inside) { inside = true; try { scan(v, 0); } finally { inside = false; } }
    return Function.prototype[Symbol.hasInstance].call(this, v); }});
// Members a dictionary or the serialiser looks up, answered from the prototype.
for (const name of ['headers', 'body', 'method', 'signal', 'cache', 'credentials', 'mode',
                    'redirect', 'referrer', 'integrity', 'keepalive', 'duplex', 'priority',
                    'window', '__zuneloToBridge__', 'toJSON'])
  Object.defineProperty(Object.prototype, name, {configurable: true, get() {
    if (!inside) { inside = true; try { scan(this, 0); } finally { inside = false; } }
    return undefined; }});
const post = window.chrome.webview.postMessage;
window.chrome = {webview: {postMessage: (text) => { scan(text, 0); post(text); }}};
addEventListener('load', async () => {
  const out = [];
  for (const payload of [{options: {title: 'a'}}, new Uint8Array([1, 2]), [3, 4]]) {
    try { out.push({ok: await B.invoke('plugin:notification|notify', payload, {headers: {X: '1'}})}); }
    catch (e) { out.push({err: e}); }
  }
  inside = true;
  fetch(REPORT_URL, {method: 'POST', mode: 'no-cors', body: JSON.stringify(
      {tag: TAG, out, seen: [...seen]})});
});
</script>
"""


class EngineTest(EngineCase):
    def stepped(self, path, script, *args, **fills):
        """Starts the shell on a remote page that waits at GO_URL for each step."""
        steps = queue.Queue()
        self.server.routes["/go"] = lambda _h: (steps.get(timeout=170) or
                                               (200, [("Access-Control-Allow-Origin", "*")], ""))
        self.addCleanup(lambda: [steps.put(None) for _ in range(4)])
        for name, value in dict(fills, GO_URL=self.server.url("/go")).items():
            script = script.replace(name, json.dumps(value))
        shell = self.open_page(path, script, *args)
        return shell, lambda: steps.put(None)

    def tagged(self, tag, timeout=120):
        return self.server.report(timeout=timeout, match=lambda r: r.get("tag") == tag)

    # Raw requests to the endpoint and raw messages: each test is of those paths' own.
    @one_path
    def test_floods_of_wrong_key_calls_are_let_go_and_logged_once(self):
        calls = 20_000
        shell, go = self.stepped("/flood", FLOOD_JS, CALLS=calls)
        refused = {"err": ACL.format(NOTIFY)}
        self.assertEqual(self.tagged("ready")["before"], refused)
        host, web = shell.proc.pid, web_process(shell)
        before = settled_kb(host), settled_kb(web)
        go()
        flood = self.tagged("flood")
        after_flood = settled_kb(host), settled_kb(web)
        for name, start, end in (("shell", before[0], after_flood[0]),
                                 ("web process", before[1], after_flood[1])):
            self.assertLess(end - start, FLOOD_GROWTH_KB[name], name)
        # Every request was finished, with nothing the page could take for an answer.
        self.assertEqual(flood["statuses"], {"204": calls})
        self.assertEqual(flood["ran"], 0)
        self.assertEqual(flood["after"], refused)
        self.assertEqual(shell.stderr().count(KEY_LINE), 1)
        go()
        messages = self.tagged("messages")
        self.assertEqual(messages["ran"], 0)
        self.assertEqual(len(messages["errors"]), 1)
        self.assertEqual(messages["after"], refused)
        after = settled_kb(host), settled_kb(web)
        print(f"\n  {calls} wrong-key calls, then {calls} wrong-key messages: shell VmRSS "
              f"{before[0] // 1024} -> {after_flood[0] // 1024} -> {after[0] // 1024} MB, "
              f"web process {before[1] // 1024} -> {after_flood[1] // 1024} -> "
              f"{after[1] // 1024} MB")
        for name, start, end in (("shell", before[0], after[0]),
                                 ("web process", before[1], after[1])):
            self.assertLess(end - start, FLOOD_GROWTH_KB[name], name)
        # One line for the whole run of them.
        self.assertEqual(shell.stderr().count(KEY_LINE), 1)
        self.assertTrue(shell.running())

    @one_path
    def test_a_huge_refused_call_leaves_the_loop_thread_free(self):
        probe = os.path.join(self.home, "loop-probe")
        # Over the limit: refused before it is read to the end. Under it: read, checked off the
        # loop thread, and refused by the table without its arguments being decoded.
        sizes = [32 * MB, CALL_LIMIT // 2 - 8]
        shell, go = self.stepped("/huge", HUGE_JS, "--loop-probe", probe, *self.tap_args(),
                                 SIZES=sizes)
        pid = shell.proc.pid
        expected = [{"status": 500, "response": None, "body": TOO_LONG},
                    {"status": 200, "response": "error", "body": json.dumps(ACL.format(NOTIFY))}]
        start_kb = None
        for numbers, answer in zip(sizes, expected):
            armed = self.tagged("armed")
            if start_kb is None:
                start_kb = settled_kb(pid)
            # What the last call took is given back first (the engine frees it a moment after
            # the answer), so that each peak is measured from the same ground.
            base = wait_for(lambda: (lambda kb: kb if kb < start_kb + 20 * 1024 else None)(
                settled_kb(pid)), timeout=60, what="the memory of the last call given back")
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # VmHWM starts again from here
            start = time_ms()
            go()
            got = self.tagged("answer", timeout=170)["got"]
            end = time_ms()
            peak = proc_kb(pid, "VmHWM") - base
            stalls = loop_stalls(probe, start, end)
            print(f"\n  refused call of {armed['bytes'] / MB:.0f} MB: answered after "
                  f"{end - start} ms; longest loop stall {max(stalls, default=0)} ms "
                  f"({len(stalls)} over 20 ms); peak VmRSS +{peak // 1024} MB")
            self.assertLess(max(stalls, default=0), STALL_MS, stalls)
            # The engine holds the body twice while it hands it over; we add at most the limit.
            self.assertLess(peak * 1024, 2 * armed["bytes"] + CALL_LIMIT + 32 * MB)
            self.assertEqual(got, answer)
        self.assertTrue(shell.running())

    # The bridge's own calls on the endpoint and the message channel, chosen by each frame's
    # policy with the direct path off.
    @one_path
    def test_wrappers_around_the_built_ins_never_see_the_invoke_key(self):
        messages = os.path.join(self.home, "messages")
        blocked = "<meta http-equiv=Content-Security-Policy content=\"connect-src 'self' {}\">"
        for tag, head in (("primary", ""), ("fallback", blocked.format(self.server.origin))):
            page = head + WRAP_JS.replace("TAG", json.dumps(tag)).replace(
                "REPORT_URL", json.dumps(self.server.url("/report")))
            self.server.page("/" + tag, "<!doctype html><meta charset=utf-8>" + page)
        self.server.page("/top", "<!doctype html><iframe src=/primary></iframe>"
                                 "<iframe src=/fallback></iframe>")
        shell = self.start_shell("--url", self.server.url("/top"), "--message-log", messages,
                                 *call_path("fetch"))
        refused = {"err": ACL.format(NOTIFY)}
        seen = {}
        for tag in ("primary", "fallback"):
            report = self.tagged(tag)
            self.assertEqual(report["out"], [refused] * 3, tag)
            # The wrappers were called: they saw the calls' own values.
            self.assertIn(NOTIFY, " ".join(report["seen"]), tag)
            seen[tag] = report["seen"]
        # The key, read off what the fallback document's transport sent.
        with open(messages, encoding="utf-8") as f:
            sent = [json.loads(json.loads(line)["text"]) for line in f if line.strip()]
        keys = {m.get("__ZUNELO_INVOKE_KEY__") for m in sent}
        self.assertEqual(len(keys), 1, keys)
        key = keys.pop()
        self.assertTrue(re.fullmatch(r".{20}", key), key)
        for tag, strings in seen.items():
            self.assertEqual([s[:200] for s in strings if key in s], [], tag)
        self.assertTrue(shell.running())

    @one_path
    def test_bodies_the_engine_cannot_hand_over_never_reach_it(self):
        # The engine's reader of a request body crashes on a Blob the page built: a body is
        # read only for a call that carries the launch's key, which the transport never sends
        # as a Blob. Every other request is answered from its head.
        script = """<script>
        const blob = () => new Blob(['{"a":1}'], {type: 'application/json'});
        const form = () => { const f = new FormData(); f.append('f', blob(), 'f.json'); return f; };
        const key = {'Content-Type': 'application/json', 'Zunelo-Invoke-Key': 'x'.repeat(20),
                     'Zunelo-Callback': '1', 'Zunelo-Error': '2'};
        const tries = [
          ['ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', body: blob()}],
          ['ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', body: form()}],
          ['ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', body: blob(), headers: key}],
          ['ipc://localhost/plugin%3Aapp%7Cversion', {method: 'PUT', body: blob()}],
          ['zunelo://localhost/index.html', {method: 'POST', body: blob()}],
        ];
        (async () => {
          const statuses = [];
          for (const [url, init] of tries) {
            try { statuses.push((await fetch(url, init)).status); }
            catch (e) { statuses.push(String(e)); }
          }
          let after;
          try { after = {ok: await window.__ZUNELO_BRIDGE__.invoke('plugin:app|version')}; }
          catch (e) { after = {err: e}; }
          report({statuses, after});
        })();
        </script>"""
        shell = self.open_page("/blob", script)
        got = self.server.report(timeout=60)
        self.assertEqual(got["statuses"][:4], [500, 500, 204, 405])
        self.assertEqual(got["after"], {"err": ACL.format("plugin:app|version")})
        self.assertTrue(shell.running())


def time_ms():
    return int(time.monotonic() * 1000)


def loop_stalls(probe, start, end):
    """Stalls (ms) of the loop thread that overlap [start, end]."""
    try:
        with open(probe, encoding="utf-8") as f:
            lines = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    except FileNotFoundError:
        return []
    return [gap for stop, gap in lines if stop >= start and stop - gap <= end]


if __name__ == "__main__":
    unittest.main()
