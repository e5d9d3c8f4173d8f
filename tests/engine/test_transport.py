"""What every call path delivers in the real engine: payloads, refusals and results that must
not depend on the path a call took.

Each page runs the same calls on the direct path, on the endpoint, and, under a content security
policy that blocks the endpoint, on the message channel; the answers must be the same.
"""

import json
import unittest

from harness import EngineCase, also_on_wayland, call_path, one_path, report_script, wait_for
from test_bridge import CALLS_JS, STREAM_JS, EngineTest as BridgeCase, csp_meta

# Awaits the script expression `results` on load and reports {tag, results, warnings, left}:
# `left` counts the callbacks still registered once every call settled. The bridge's own calls
# (the notification shim asks for the permission as the document starts) may still be on their
# way then: they get up to 2 s to settle, and a callback left after that is one that stays.
def run_page(results, tag, setup=""):
    return (CALLS_JS + setup + "<script>addEventListener('load', async () => {"
            f" const results = await {results};"
            " const until = performance.now() + 2000;"
            " while (B.callbacks.size && performance.now() < until)"
            "   await new Promise((r) => setTimeout(r, 10));"
            f" report({{tag: {json.dumps(tag)}, results, warnings, left: B.callbacks.size}});"
            " })</script>")


def every_path(origin):
    """(shell arguments, page head) for the direct path, the endpoint and the message channel."""
    return ((call_path("direct"), ""), (call_path("fetch"), ""),
            (call_path("fetch"), csp_meta(f"connect-src 'self' {origin}")))


class EngineTest(EngineCase):
    app_dir = BridgeCase.app_dir
    start_local = BridgeCase.start_local
    tagged = BridgeCase.tagged

    def on_every_path(self, results, tag, setup=""):
        """Runs the page on each path; returns the three reports (direct, endpoint, message
        channel)."""
        reports = []
        for args, head in every_path(self.server.origin):
            self.start_local(head + run_page(results, tag, setup), "--stream-group", "on", *args)
            reports.append(self.tagged(tag))
            self._kill_shells()
        direct, endpoint, fallback = reports
        self.assertEqual(direct["warnings"], [])
        self.assertEqual(endpoint["warnings"], [])
        self.assertTrue(any("message channel" in w for w in fallback["warnings"]))
        return reports

    @also_on_wayland
    @one_path
    def test_a_byte_payload_reaches_the_command_as_the_same_bytes_on_every_path(self):
        # Arrays are bytes, as buffers and views are: element by element modulo 256.
        payloads = [
            ("[1, 2, 300]", {"bytes": [1, 2, 44]}),
            ("new Uint8Array([7, 8, 255])", {"bytes": [7, 8, 255]}),
            ("new Uint8Array([9, 8, 7]).buffer", {"bytes": [9, 8, 7]}),
            ("new Uint16Array([0x0201])", {"bytes": [1, 2]}),
            ("[]", {"bytes": []}),
            ("({a: [1, 300]})", {"json": {"a": [1, 300]}}),
        ]
        setup = ("<script>async function sendAll() { const out = [];"
                 " for (const p of [" + ",".join(p for p, _ in payloads) + "])"
                 "   out.push(await outcome('plugin:tray|set_icon', p));"
                 " return out; }</script>")
        expected = [{"ok": e} for _, e in payloads]
        for report in self.on_every_path("sendAll()", "bytes", setup):
            self.assertEqual(report["results"], expected)
            self.assertEqual(report["left"], 0)

    @one_path
    def test_invalid_headers_are_refused_alike_on_every_path_and_leave_no_callback(self):
        calls = [
            ["plugin:window|title", {}, {"headers": {"bad name": "v"}}],
            ["plugin:window|title", {}, {"headers": {"X-Ok": "1", "X-Bad": "a\nb"}}],
            ["plugin:window|title", {}, {"headers": {"X-Ok": "1"}}],
        ]
        reports = self.on_every_path(f"runCalls({json.dumps(calls)})", "headers")
        expected = [{"err": "invalid header `bad name` `v`"},
                    {"err": "invalid header `X-Bad` `a\nb`"},
                    {"ok": "Zunelo - Painel do Comerciante"}]
        for report in reports:
            self.assertEqual(report["results"], expected)
            self.assertEqual(report["left"], 0)

    @one_path
    def test_a_result_with_a_proto_member_arrives_unchanged_on_every_path(self):
        # set_title echoes its value. Small results on the message channel are evaluated as
        # script, where an object literal would take "__proto__" as the prototype.
        value = '{"__proto__":{"polluted":1},"a":[{"__proto__":null}]}'
        setup = ("<script>async function echo() {"
                 f" const value = JSON.parse({json.dumps(value)});"
                 " const r = await B.invoke('plugin:tray|set_title', {value});"
                 " return [{own: Object.hasOwn(r, '__proto__'),"
                 "          inner: Object.hasOwn(r.a[0], '__proto__'),"
                 "          plain: Object.getPrototypeOf(r) === Object.prototype,"
                 "          polluted: r.polluted === undefined ? null : r.polluted,"
                 "          text: JSON.stringify(r)}]; }</script>")
        expected = [{"own": True, "inner": True, "plain": True, "polluted": None,
                     "text": value}]
        for report in self.on_every_path("echo()", "proto", setup):
            self.assertEqual(report["results"], expected)

    def test_a_remote_top_page_cannot_fetch_what_was_parked_for_its_app_origin_frame(self):
        # The frame streams a message too large to evaluate, so it is parked; the fetch script
        # runs in the top document, whose fetch must not get it. A made-up id gets the same
        # answer.
        frame = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + CALLS_JS
                 + STREAM_JS + "<script>addEventListener('load', async () => {"
                 " const got = [];"
                 " const channel = new window.__ZUNELO__.core.Channel((m) => got.push(m.length));"
                 " const answer = await outcome('plugin:tray|new',"
                 "   {sizes: [20000], channel, result: 10});"
                 " report({tag: 'frame', answer, got}); })</script>")
        made_up = "0123456789abcdef0123456789abcdef"
        self.open_page(
            "/top", CALLS_JS + "<script>"
            "const errors = [];"
            "const error = console.error.bind(console);"
            "console.error = (...a) => { errors.push(a.map(String).join(' ')); error(...a); };"
            "addEventListener('message', async () => {"
            f" const own = await outcome('plugin:zunelo-channel|fetch', null,"
            f"   {{headers: {{'Zunelo-Channel-Id': '{made_up}'}}}});"
            " const until = Date.now() + 20000;"
            " while (errors.length === 0 && Date.now() < until)"
            "   await new Promise((r) => setTimeout(r, 20));"
            " report({tag: 'top', own, errors}); });"
            "</script><iframe src='zunelo://localhost/frame.html'></iframe>",
            "--app-dir", self.app_dir({"frame.html": frame + "<script>addEventListener("
                                       "'load', () => parent.postMessage('done', '*'))</script>"}),
            "--stream-group", "on")
        frame_report = self.tagged("frame")
        self.assertEqual(frame_report["answer"], {"ok": [0, "xxxx"]})
        self.assertEqual(frame_report["got"], [])
        top = self.tagged("top")
        self.assertEqual(top["own"], {"err": "data not found"})
        self.assertEqual(top["errors"], ["data not found"])


if __name__ == "__main__":
    unittest.main()
