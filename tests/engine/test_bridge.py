"""The page bridge in the real engine: the call paths, remote and app-origin pages, frames.

Pages run a table of calls through the bridge object and report every outcome; the tests
compare the outcomes with the refusal texts and results a page must get.
"""

import json
import os
import unittest

from harness import (MAIN_TITLE, ON_MESSAGE_PATH, EngineCase, PageServer, also_on_wayland, call_path,
                     one_path, report_script, unexpected_warnings, wait_for)

ACL = "Command {} not allowed by ACL"
KEY_LINE = "invoke key that did not match"

# Runs calls through the bridge object; byte results are reported as {bytes: [...]}.
CALLS_JS = """
<script>
const B = window.__ZUNELO_BRIDGE__;
function plain(value) {
  if (value instanceof ArrayBuffer) return {bytes: Array.from(new Uint8Array(value))};
  return value === undefined ? '<undefined>' : value;
}
async function outcome(cmd, payload, options) {
  try { return {ok: plain(await B.invoke(cmd, payload, options))}; }
  catch (e) { return {err: plain(e)}; }
}
async function runCalls(calls) {
  const out = [];
  for (const [cmd, payload, options] of calls) out.push(await outcome(cmd, payload, options));
  return out;
}
const warnings = [];
const warn = console.warn.bind(console);
console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn(...args); };
</script>
"""

FETCH_MISSING = ["plugin:zunelo-channel|fetch", {}]
FETCH_UNKNOWN = ["plugin:zunelo-channel|fetch", None,
                 {"headers": {"Zunelo-Channel-Id": "4294967295"}}]

# (call, expected outcome) for a remote page in `main`.
REMOTE_CALLS = [
    (["plugin:notification|notify", {"options": {"title": "Hi", "body": "B"}}],
     {"err": ACL.format("plugin:notification|notify")}),
    (["plugin:notification|is_permission_granted", {}],
     {"err": ACL.format("plugin:notification|is_permission_granted")}),
    (["plugin:window|title", {}], {"err": ACL.format("plugin:window|title")}),
    (["plugin:event|listen", {"event": "x", "target": {"kind": "Any"}, "handler": 1}],
     {"err": ACL.format("plugin:event|listen")}),
    (["plugin:tray|new", {}], {"err": ACL.format("plugin:tray|new")}),
    (["plugin:opener|open_url", {"url": "https://example.com/"}],
     {"err": ACL.format("plugin:opener|open_url")}),
    (["greet", {"name": "x"}], {"err": "Command greet not found"}),
    (FETCH_MISSING, {"err": "missing channel id header"}),
    (FETCH_UNKNOWN, {"err": "data not found"}),
]

# (call, expected outcome) for an app-origin page in `main`.
LOCAL_CALLS = [
    (["plugin:window|title", {}], {"ok": MAIN_TITLE}),
    (["plugin:notification|is_permission_granted", {}], {"ok": True}),
    (["plugin:notification|notify", {"options": {"title": "Hi", "body": "B"}}], {"ok": None}),
    (["plugin:notification|batch", {}], {"err": "Command batch not found"}),
    (["plugin:opener|open_url", {"url": "https://example.com/"}],
     {"err": "plugin opener not found"}),
    (["plugin:tray|new", {}], {"err": "plugin tray not found"}),
    (["plugin:window|set_title", {"value": "x"}], {"err": ACL.format("plugin:window|set_title")}),
    (["plugin:notification", {}], {"err": ACL.format("plugin:notification")}),
    (["greet", {}], {"err": "Command greet not found"}),
    (FETCH_MISSING, {"err": "missing channel id header"}),
    (FETCH_UNKNOWN, {"err": "data not found"}),
]


def calls_page(calls, tag, extra=""):
    """Runs `calls` at load and reports {tag, results, warnings, hosted, bridge}."""
    return (CALLS_JS + extra + "<script>addEventListener('load', async () => {"
            f" const results = await runCalls({json.dumps([c for c, _ in calls])});"
            f" report({{tag: {json.dumps(tag)}, results, warnings,"
            "  hosted: window.__ZUNELO_HOSTED__ === true,"
            "  bridge: typeof B === 'object' && typeof B.invoke === 'function',"
            "  label: B.metadata.currentWindow.label,"
            "  webview: B.metadata.currentWebview.label}); })</script>")


def csp_meta(policy):
    return f'<meta http-equiv="Content-Security-Policy" content="{policy}">'


# Page side of the test shell's stream group (--stream-group): channel messages and results
# of chosen sizes, described compactly for the report.
STREAM_JS = """
<script>
function describe(v) {
  const seq = (a) => Array.prototype.every.call(a, (b, i) => b === i % 256);
  if (v instanceof ArrayBuffer) return {buffer: v.byteLength, seq: seq(new Uint8Array(v))};
  if (Array.isArray(v) && v.every((x) => typeof x === 'number'))
    return {numbers: v.length, seq: seq(v)};
  return {json: JSON.stringify(v).length, head: v[0]};
}
function until(done, ms = 20000) {
  const end = Date.now() + ms;
  return new Promise((resolve) => {
    const poll = () => done() || Date.now() > end ? resolve() : setTimeout(poll, 20);
    poll(); });
}
async function stream(sizes, result) {
  const got = [];
  const channel = new window.__ZUNELO__.core.Channel(
      (m) => got.push([m[0], JSON.stringify(m).length]));
  const answer = describe(await B.invoke('plugin:tray|new', {sizes, channel, result}));
  await until(() => got.length >= sizes.length && !B.callbacks.has(channel.id));
  return {got, answer, released: !B.callbacks.has(channel.id)};
}
async function bytes(size) { return describe(await B.invoke('plugin:tray|get_by_id', {size})); }
</script>
"""

# Inline and parked messages mixed, around both thresholds.
STREAM_SIZES = [16, 9000, 20, 8191, 8192, 30, 20000, 40]


class EngineTest(EngineCase):
    def start_local(self, html, *args):
        """Starts the shell on page.html served at the app origin."""
        page = "<!doctype html><meta charset=utf-8>" + report_script(self.server) + html
        return self.start_shell("--url", "page.html", "--app-dir",
                                self.app_dir({"page.html": page}), *args)

    def tagged(self, tag, timeout=60):
        return self.server.report(timeout=timeout, match=lambda r: r.get("tag") == tag)

    def assertOutcomes(self, report, calls):
        for (call, expected), got in zip(calls, report["results"]):
            self.assertEqual(got, expected, call[0])
        self.assertEqual(len(report["results"]), len(calls))

    def assertFellBack(self, report):
        self.assertTrue(any("message channel" in w for w in report["warnings"]),
                        report["warnings"])

    # Remote pages.

    @also_on_wayland
    def test_remote_page_is_refused_every_command_on_the_primary_path(self):
        shell = self.open_page("/remote", calls_page(REMOTE_CALLS, "remote"))
        report = self.tagged("remote")
        self.assertTrue(report["hosted"])
        self.assertTrue(report["bridge"])
        self.assertEqual((report["label"], report["webview"]), ("main", "main"))
        self.assertOutcomes(report, REMOTE_CALLS)
        self.assertEqual(unexpected_warnings(report["warnings"]), [])
        self.assertNotIn(KEY_LINE, shell.stderr())

    # A policy that forbids the endpoint moves a document from the endpoint to the message
    # channel: the direct path is not a request the policy governs.
    @also_on_wayland
    @one_path
    def test_remote_page_blocked_by_its_policy_falls_back_with_the_same_answers(self):
        self.open_page("/remote", calls_page(REMOTE_CALLS, "remote"), *call_path("fetch"),
                       headers=[("Content-Security-Policy", "connect-src 'self'")])
        report = self.tagged("remote")
        self.assertFellBack(report)
        self.assertOutcomes(report, REMOTE_CALLS)

    # App-origin pages.

    @also_on_wayland
    def test_app_origin_page_gets_results_and_refusals_on_the_primary_path(self):
        self.start_local(calls_page(LOCAL_CALLS, "local"))
        report = self.tagged("local")
        self.assertEqual(unexpected_warnings(report["warnings"]), [])
        self.assertOutcomes(report, LOCAL_CALLS)

    @also_on_wayland
    @one_path
    def test_app_origin_page_blocked_by_its_policy_falls_back_with_the_same_answers(self):
        policy = f"connect-src 'self' {self.server.origin}"
        self.start_local(csp_meta(policy) + calls_page(LOCAL_CALLS, "local"), *call_path("fetch"))
        report = self.tagged("local")
        self.assertFellBack(report)
        self.assertOutcomes(report, LOCAL_CALLS)

    def run_long_title(self, head, *args):
        # Over 10240 bytes of JSON, with the characters a script literal must survive.
        title = ("'\\\"</script>\u2028\u00e7\u00e3o ${x} `" * 700)[:12000]
        calls = [(["plugin:window|title", {}], {"ok": title}),
                 (["plugin:window|title", {}], {"ok": title})]
        self.start_local(head + calls_page(calls, "long"), "--title", title, *args)
        report = self.tagged("long")
        self.assertOutcomes(report, calls)
        return report

    def test_a_long_result_arrives_whole_on_the_primary_path(self):
        self.assertEqual(unexpected_warnings(self.run_long_title("")["warnings"]), [])

    @one_path
    def test_a_long_result_arrives_whole_on_the_fallback_path(self):
        self.assertFellBack(self.run_long_title(
            csp_meta(f"connect-src 'self' {self.server.origin}"), *call_path("fetch")))

    # Channels, parked payloads and byte results (test-only stream group).

    def run_stream(self, head, *args):
        self.start_local(head + CALLS_JS + STREAM_JS + "<script>"
                         "addEventListener('load', async () => {"
                         f" const s = await stream({STREAM_SIZES}, 20000);"
                         " report({tag: 'stream', ...s, small: await bytes(100),"
                         "         large: await bytes(2000), warnings}); })</script>",
                         "--stream-group", "on", *args)
        report = self.tagged("stream")
        self.assertEqual(report["got"], [[i, n] for i, n in enumerate(STREAM_SIZES)])
        self.assertTrue(report["released"])
        self.assertEqual(report["answer"], {"json": 20000, "head": 0})
        return report

    def test_channel_messages_arrive_in_order_on_the_primary_path(self):
        report = self.run_stream("")
        self.assertEqual(unexpected_warnings(report["warnings"]), [])
        # Byte results on the message channel arrive as arrays of numbers.
        kind = "numbers" if ON_MESSAGE_PATH else "buffer"
        self.assertEqual(report["small"], {kind: 100, "seq": True})
        self.assertEqual(report["large"], {kind: 2000, "seq": True})

    @one_path
    def test_channel_messages_arrive_in_order_on_the_fallback_path(self):
        # The fetch detours of large messages go over the message channel too; byte results
        # of a document that gave up the endpoint arrive as arrays of numbers.
        report = self.run_stream(csp_meta(f"connect-src 'self' {self.server.origin}"),
                                 *call_path("fetch"))
        self.assertFellBack(report)
        self.assertEqual(report["small"], {"numbers": 100, "seq": True})
        self.assertEqual(report["large"], {"numbers": 2000, "seq": True})

    @one_path
    def test_fallback_results_take_the_result_channel_when_the_endpoint_still_works(self):
        # A message that does not say the endpoint is blocked may get its large results
        # parked and fetched: JSON of 8192 bytes or more, bytes from 1024.
        self.start_local(
            CALLS_JS + STREAM_JS + "<script>"
            "let key = null;"
            "function post(cmd, payload) {"
            "  return new Promise((resolve) => {"
            "    const answer = (kind) => (v) => resolve({[kind]: describe(v)});"
            "    const ok = B.transformCallback(answer('ok'), true);"
            "    const err = B.transformCallback(answer('err'), true);"
            "    window.ipc.postMessage(JSON.stringify({cmd, callback: ok, error: err, payload,"
            "      options: {headers: {}}, __ZUNELO_INVOKE_KEY__: key})); }); }"
            "addEventListener('load', async () => {"
            "  await B.invoke('plugin:notification|is_permission_granted');"
            "  key = window.__tap.key;"
            "  const out = [];"
            "  for (const result of [8191, 8192, 30000])"
            "    out.push(await post('plugin:tray|new', {result}));"
            "  for (const size of [1023, 1024, 5000])"
            "    out.push(await post('plugin:tray|get_by_id', {size}));"
            "  report({tag: 'results', out, warnings}); })</script>",
            "--stream-group", "on", *self.tap_args(), *call_path("fetch"))
        report = self.tagged("results")
        self.assertEqual(report["warnings"], [])
        self.assertEqual(report["out"], [
            {"ok": {"json": 8191, "head": 0}}, {"ok": {"json": 8192, "head": 0}},
            {"ok": {"json": 30000, "head": 0}}, {"ok": {"buffer": 1023, "seq": True}},
            {"ok": {"buffer": 1024, "seq": True}}, {"ok": {"buffer": 5000, "seq": True}}])

    # Invoke key.

    # Requests to the endpoint and messages made by hand: the endpoint answers whatever the
    # path of the bridge's own calls.
    @one_path
    def test_a_wrong_key_gets_no_answer_on_either_path(self):
        wrong = "0123456789abcdefghij"
        self.start_local(CALLS_JS + "<script>"
                         "const timer = (ms) => new Promise(r => setTimeout(() => r('pending'), ms));"
                         "addEventListener('load', async () => {"
                         "  const before = await outcome('plugin:window|title', {});"
                         "  const realKey = window.__tap.key;"
                         "  const direct = fetch('ipc://localhost/plugin%3Awindow%7Ctitle', {"
                         "    method: 'POST', body: '{}', headers: {"
                         "      'Content-Type': 'application/json', 'Zunelo-Callback': '1',"
                         "      'Zunelo-Error': '2', 'Zunelo-Invoke-Key': " + json.dumps(wrong) +
                         "  }}).then(async r => ({status: r.status, body: await r.text(),"
                         "                        response: r.headers.get('Zunelo-Response')}),"
                         "           e => 'failed ' + e);"
                         "  let fallbackAnswer = 'pending';"
                         "  const ok = B.transformCallback(() => fallbackAnswer = 'ok', true);"
                         "  const err = B.transformCallback(() => fallbackAnswer = 'error', true);"
                         "  window.ipc.postMessage(JSON.stringify({cmd: 'plugin:window|title',"
                         "    callback: ok, error: err, payload: {}, options: {},"
                         "    __ZUNELO_INVOKE_KEY__: " + json.dumps(wrong) + "}));"
                         "  const after = await outcome('plugin:window|title', {});"
                         "  const primary = await Promise.race([direct, timer(3000)]);"
                         # Answered after the dropped message: messages keep their order.
                         "  const afterFallback = await new Promise((resolve) => {"
                         "    const ok = B.transformCallback((v) => resolve({ok: v}), true);"
                         "    window.ipc.postMessage(JSON.stringify({cmd: 'plugin:window|title',"
                         "      callback: ok, error: ok, payload: {}, options: {},"
                         "      __ZUNELO_INVOKE_KEY__: realKey})); });"
                         "  report({tag: 'key', before, after, afterFallback, primary,"
                         "          fallbackAnswer, realKey, warnings}); })</script>",
                         *self.tap_args())
        report = self.tagged("key")
        self.assertEqual(report["before"], {"ok": MAIN_TITLE})
        self.assertEqual(report["after"], {"ok": MAIN_TITLE})
        # The request is finished, so that the engine lets go of it, with nothing in it.
        self.assertEqual(report["primary"], {"status": 204, "body": "", "response": None})
        self.assertEqual(report["fallbackAnswer"], "pending")
        self.assertEqual(report["warnings"], [])
        real_key = report["realKey"]
        self.assertEqual(len(real_key), 20)
        shell = self.shells[-1]
        self.assertEqual(report["afterFallback"], {"ok": MAIN_TITLE})
        # Both dropped calls are behind their paths' answers: one line for the two.
        lines = [l for l in shell.stderr().splitlines() if KEY_LINE in l]
        self.assertEqual(len(lines), 1)
        self.assertNotIn(real_key, shell.stderr())
        self.assertNotIn(wrong, shell.stderr())

    # Frames.

    def test_cross_origin_frame_has_its_own_bridge_and_is_refused_like_its_parent(self):
        other = PageServer()
        self.addCleanup(other.close)
        other.page("/frame", "<!doctype html><meta charset=utf-8>" + report_script(self.server)
                   + calls_page(REMOTE_CALLS, "frame"))
        self.open_page("/top", calls_page(REMOTE_CALLS, "top")
                       + f"<iframe src={json.dumps(other.url('/frame'))}></iframe>")
        for tag in ("top", "frame"):
            report = self.tagged(tag)
            self.assertTrue(report["hosted"], tag)
            self.assertTrue(report["bridge"], tag)
            self.assertEqual((report["label"], report["webview"]), ("main", "main"), tag)
            self.assertOutcomes(report, REMOTE_CALLS)


    @also_on_wayland
    @one_path
    def test_remote_frame_inside_an_app_origin_page_is_refused_on_both_paths(self):
        # Each frame reports its own outcomes: answers on the message channel come back to the
        # frame that posted the call, and none reaches the app-origin top document, which
        # reports any callback warning it saw (a wrong attribution would show as a title).
        calls = [(["plugin:window|title", {}], {"err": ACL.format("plugin:window|title")}),
                 (["plugin:notification|is_permission_granted", {}],
                  {"err": ACL.format("plugin:notification|is_permission_granted")})]
        done = ("<script>addEventListener('load', () => setTimeout(async () => {"
                " while (!window.reported) await new Promise((r) => setTimeout(r, 20));"
                " parent.postMessage('done', '*'); }))</script>")
        for path in ("/primary", "/fallback"):
            headers = [("Content-Security-Policy", "connect-src 'self'")] \
                if path == "/fallback" else []
            page = calls_page(calls, path[1:]).replace(
                "report({tag:", "window.reported = report({tag:")
            self.server.page(path, "<!doctype html><meta charset=utf-8>"
                             + report_script(self.server) + page + done, headers=headers)
        self.start_local(
            CALLS_JS + "<script>let frames = 0;"
            "addEventListener('message', () => { if (++frames === 2)"
            "  report({tag: 'top', warnings}); });</script>"
            f"<iframe src={json.dumps(self.server.url('/primary'))}></iframe>"
            f"<iframe src={json.dumps(self.server.url('/fallback'))}></iframe>",
            *call_path("fetch"))
        self.assertOutcomes(self.tagged("primary"), calls)
        fallback = self.tagged("fallback")
        self.assertFellBack(fallback)
        self.assertOutcomes(fallback, calls)
        self.assertEqual(self.tagged("top")["warnings"], [])

    @one_path
    def test_a_message_function_kept_from_an_earlier_document_does_not_speak_for_the_next(self):
        # A remote page keeps the message function of its same-origin frame, then sends that
        # frame to the app origin. Calls through the kept function must not pass as the
        # app-origin document now in the frame. Answers go to the frame's document that
        # posted, so the first call's callbacks are in the inner document's bridge; the inner
        # document is gone by the second, which must get no answer anywhere.
        self.server.page("/inner", "inner")
        self.open_page("/outer", CALLS_JS + "<iframe id=f src=/inner></iframe><script>"
                       "let key = null;"
                       "const timer = (ms) => new Promise(r => setTimeout(() => r('pending'), ms));"
                       "function send(post, inner) {"
                       "  const answer = new Promise((resolve) => {"
                       "    const ok = inner.transformCallback((v) => resolve({ok: v}), true);"
                       "    const err = inner.transformCallback((v) => resolve({err: v}), true);"
                       "    try {"
                       "      post(JSON.stringify({cmd: 'plugin:window|title', callback: ok,"
                       "        error: err, payload: {}, options: {}, __ZUNELO_INVOKE_KEY__: key}));"
                       "    } catch (e) { resolve({thrown: String(e)}); } });"
                       "  return Promise.race([answer, timer(3000)]); }"
                       "addEventListener('load', async () => {"
                       "  await outcome('plugin:window|title', {});"
                       "  key = window.__tap.key;"
                       "  const frame = document.getElementById('f');"
                       "  const kept = frame.contentWindow.chrome.webview.postMessage;"
                       "  const inner = frame.contentWindow.__ZUNELO_BRIDGE__;"
                       "  const before = await send(kept, inner);"
                       "  frame.onload = async () => {"
                       "    report({tag: 'kept', key: key !== null, before,"
                       "            after: await send(kept, B)});"
                       "  };"
                       "  frame.src = 'zunelo://localhost/';"
                       "});</script>", *self.tap_args())
        report = self.tagged("kept")
        self.assertTrue(report["key"])
        self.assertEqual(report["before"], {"err": ACL.format("plugin:window|title")})
        self.assertEqual(report["after"], "pending")


if __name__ == "__main__":
    unittest.main()
