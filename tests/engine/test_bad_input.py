"""Hostile requests at the invoke endpoint, in the real engine.

An app-origin page holds the launch's invoke key (the test's stand-in for the engine's fetch
reads it off the transport's own request) and sends raw requests with fetch: empty, huge,
malformed and deeply nested bodies, thousands of headers, a huge command name. Each must get a
clear answer or a refusal, the host must answer a normal call right after, and the shell's
resident memory must come back down.

The test steps the page one case at a time through a blocking /next route, so that the shell's
memory can be read between cases.
"""

import json
import os
import queue
import tempfile
import unittest

from harness import EngineCase, MAIN_TITLE, one_path, proc_kb, report_script, wait_for

MB = 1024 * 1024
# A retained 100 MB body shows above this. Below it stays the allocator's slack after a 100 MB
# request: glibc may keep up to 64 MB of freed heap untrimmed (25 to 56 MB seen here, shrinking
# over the next requests).
RSS_SLACK_KB = 80 * 1024

TITLE = "plugin%3Awindow%7Ctitle"
NOTIFY = "plugin%3Anotification%7Cnotify"
BYTES_REFUSAL = ("invalid args `options` for command `notify`: command notify expected a value "
                 "for key options but the IPC call used a bytes payload")
# The longest body a call may have (kMaxCallBody) and what a longer one gets.
CALL_LIMIT = 16 * MB
TOO_LONG = f"request body larger than the limit of {CALL_LIMIT} bytes"
MISSING_OPTIONS = ("invalid args `options` for command `notify`: command notify missing "
                   "required key options")

PAGE_JS = r"""
<script>
const B = window.__ZUNELO_BRIDGE__;
const NEXT = NEXT_URL;
const realFetch = window.fetch;
let key = null;
const brief = (text) => text.length <= 400 ? text
    : {length: text.length, head: text.slice(0, 120), tail: text.slice(-120)};

function body(spec) {
  switch (spec.kind) {
    case 'none': return undefined;
    case 'text': return spec.text;
    case 'bytes': return new Uint8Array(spec.bytes);
    case 'zeros': return new Uint8Array(spec.size);
    case 'json-string': return '{"s":"' + 'x'.repeat(spec.size - 8) + '"}';
    case 'nested': return spec.prefix + '['.repeat(spec.depth) + ']'.repeat(spec.depth)
                          + spec.suffix;
  }
}

async function send(c) {
  const headers = new Headers();
  if (c.type) headers.set('Content-Type', c.type);
  headers.set('Zunelo-Callback', c.callback || '1');
  headers.set('Zunelo-Error', '2');
  headers.set('Zunelo-Invoke-Key', key);
  for (let i = 0; i < (c.extraHeaders || 0); i++) headers.set('X-Filler-' + i, 'v' + i);
  try {
    const r = await realFetch('ipc://localhost/' + (c.path || '') +
                              (c.pathRepeat ? c.pathRepeat[0].repeat(c.pathRepeat[1]) : ''),
                              {method: 'POST', body: body(c.body), headers});
    return {status: r.status, type: r.headers.get('Content-Type'),
            response: r.headers.get('Zunelo-Response'), body: brief(await r.text())};
  } catch (e) {
    return {failed: String(e)};
  }
}

async function title() {
  try { return {ok: await B.invoke('plugin:window|title', {})}; }
  catch (e) { return {err: e}; }
}

// The message channel gets the same nesting as the endpoint; its parse error comes back as
// console.error in the page.
const consoleErrors = [];
console.error = (...args) => consoleErrors.push(args.map(String).join(' '));
async function fallbackNested(depth) {
  consoleErrors.length = 0;
  window.ipc.postMessage('{"cmd":"plugin:window|title","callback":1,"error":2,'
      + '"__ZUNELO_INVOKE_KEY__":' + JSON.stringify(key) + ',"payload":'
      + '['.repeat(depth) + ']'.repeat(depth) + '}');
  const end = Date.now() + 60000;
  while (!consoleErrors.length && Date.now() < end) await new Promise(r => setTimeout(r, 20));
  return {consoleErrors: consoleErrors.slice()};
}

addEventListener('load', async () => {
  await title();  // the transport's first request carries the key
  key = window.__tap.key;
  report({tag: 'ready', key: key !== null});
  for (;;) {
    const c = await (await realFetch(NEXT)).json();
    if (c === null) break;
    const got = c.fallbackDepth ? await fallbackNested(c.fallbackDepth) : await send(c);
    report({tag: c.name, got, after: await title()});
  }
});
</script>
"""


def summary(text):
    """The page's short form of a long answer."""
    if len(text) <= 400:
        return text
    return {"length": len(text), "head": text[:120], "tail": text[-120:]}


def refusal(text):
    return {"status": 500, "type": "text/plain", "response": None, "body": summary(text)}


def answer(value, ok=True):
    return {"status": 200, "type": "application/json", "response": "ok" if ok else "error",
            "body": summary(json.dumps(value, separators=(",", ":"), ensure_ascii=False))}


LONG_NAME = "x" * MB

# (case sent by the page, what it must get). Bodies are described, the page builds them.
CASES = [
    ({"name": "empty json body", "path": NOTIFY, "type": "application/json",
      "body": {"kind": "none"}}, answer(MISSING_OPTIONS, ok=False)),
    ({"name": "empty raw body", "path": NOTIFY, "type": "application/octet-stream",
      "body": {"kind": "none"}}, answer(BYTES_REFUSAL, ok=False)),
    ({"name": "empty body to a command without arguments", "path": TITLE,
      "type": "application/json", "body": {"kind": "none"}}, answer(MAIN_TITLE)),
    # Bodies up to the limit are read and decoded (off the loop thread); a longer one is
    # refused before it is read to the end.
    ({"name": "raw body at the limit", "path": NOTIFY, "type": "application/octet-stream",
      "body": {"kind": "zeros", "size": CALL_LIMIT}}, answer(BYTES_REFUSAL, ok=False)),
    ({"name": "json body at the limit", "path": TITLE, "type": "application/json",
      "body": {"kind": "json-string", "size": CALL_LIMIT}}, answer(MAIN_TITLE)),
    ({"name": "json body a byte over the limit", "path": TITLE, "type": "application/json",
      "body": {"kind": "json-string", "size": CALL_LIMIT + 1}}, refusal(TOO_LONG)),
    ({"name": "100 MB raw body", "path": NOTIFY, "type": "application/octet-stream",
      "body": {"kind": "zeros", "size": 100 * MB}}, refusal(TOO_LONG)),
    ({"name": "100 MB json body", "path": TITLE, "type": "application/json",
      "body": {"kind": "json-string", "size": 100 * MB}}, refusal(TOO_LONG)),
    ({"name": "invalid utf-8 in json syntax", "path": TITLE, "type": "application/json",
      "body": {"kind": "bytes", "bytes": [0x7B, 0xFF, 0xFE, 0x7D]}}, refusal("syntax error")),
    ({"name": "invalid utf-8 in a json string", "path": NOTIFY, "type": "application/json",
      "body": {"kind": "bytes", "bytes": list(b'{"options":{"title":"\xc3\x28"}}')}},
     refusal("syntax error")),
    ({"name": "invalid utf-8 in the command name", "path": NOTIFY + "%FF%C3",
      "type": "application/json", "body": {"kind": "text", "text": "{}"}},
     answer("Command plugin:notification|notify\ufffd\ufffd not allowed by ACL", ok=False)),
    ({"name": "a byte outside text in a header", "path": TITLE, "callback": "1\u00ff",
      "type": "application/json", "body": {"kind": "text", "text": "{}"}},
     refusal("Zunelo callback header value must be a string")),
    ({"name": "json nested 100,000 levels", "path": TITLE, "type": "application/json",
      "body": {"kind": "nested", "depth": 100_000, "prefix": "", "suffix": ""}},
     refusal("too deep")),
    ({"name": "json nested just within the parser's limit", "path": NOTIFY,
      "type": "application/json",
      "body": {"kind": "nested", "depth": 998, "prefix": '{"options":', "suffix": "}"}},
     # An array is the record's array form, whose first member is a number.
     answer("invalid args `options` for command `notify`: invalid type: sequence, expected "
            "i32", ok=False)),
    ({"name": "json nested 100,000 levels on the message channel", "fallbackDepth": 100_000},
     {"consoleErrors": ["JSON error: too deep"]}),
    # The engine passes all 10,000 to the host.
    ({"name": "10,000 headers", "path": TITLE, "type": "application/json",
      "body": {"kind": "text", "text": "{}"}, "extraHeaders": 10_000}, answer(MAIN_TITLE)),
    ({"name": "1 MB command name", "path": "", "pathRepeat": ["x", MB],
      "type": "application/json", "body": {"kind": "text", "text": "{}"}},
     answer(f"Command {LONG_NAME} not found", ok=False)),
    ({"name": "1 MB plugin command name", "path": "plugin%3Anotification%7C",
      "pathRepeat": ["x", MB], "type": "application/json", "body": {"kind": "text", "text": "{}"}},
     answer(f"Command plugin:notification|{LONG_NAME} not allowed by ACL", ok=False)),
]


class EngineTest(EngineCase):
    def start_stepped(self):
        """Starts the shell on the stepping page; returns the queue that feeds it cases."""
        steps = queue.Queue()

        def next_case(_handler):
            case = steps.get(timeout=170)
            return 200, [("Content-Type", "application/json"),
                         ("Access-Control-Allow-Origin", "*")], json.dumps(case)

        self.server.routes["/next"] = next_case
        self.addCleanup(lambda: steps.put(None))
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        with open(os.path.join(folder, "page.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                    + PAGE_JS.replace("NEXT_URL", json.dumps(self.server.url("/next"))))
        shell = self.start_shell("--url", "page.html", "--app-dir", folder, *self.tap_args())
        self.assertTrue(self.server.report(match=lambda r: r.get("tag") == "ready")["key"])
        return shell, steps

    # Raw requests to the endpoint; the bridge's own calls between them take the run's path.
    @one_path
    def test_hostile_requests_get_clear_answers_and_leave_the_host_as_it_was(self):
        shell, steps = self.start_stepped()
        pid = shell.proc.pid
        print()
        for case, expected in CASES:
            with self.subTest(case["name"]):
                before = proc_kb(pid, "VmRSS")
                steps.put(case)
                report = self.server.report(
                    timeout=120, match=lambda r: r.get("tag") == case["name"])
                peak = proc_kb(pid, "VmRSS")
                self.assertEqual(report["got"], expected)
                self.assertEqual(report["after"], {"ok": MAIN_TITLE})
                # Memory given back may lag the answer by a moment (freed on the engine's side).
                after = wait_for(lambda: (lambda kb: kb if kb <= before + RSS_SLACK_KB else 0)(
                    proc_kb(pid, "VmRSS")), timeout=60, what=f"the shell's memory after '{case['name']}'")
                print(f"  {case['name']:<52} VmRSS before {before / 1024:7.1f} MB, "
                      f"at answer {peak / 1024:7.1f} MB, after {after / 1024:7.1f} MB")
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
