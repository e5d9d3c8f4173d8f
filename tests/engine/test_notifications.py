"""Desktop notifications in the real engine, shown through a real notification server.

A python-dbusmock notification daemon on the test's private session bus records every call the
shell makes; the tests compare those calls with what the pages asked for.
"""

import json
import os
import tempfile
import unittest
from xml.etree import ElementTree

from harness import EngineCase, also_on_wayland, report_script, run, wait_for
from notify_server import start_server, start_silent_server

APP_ID = "com.varten.app"
ACL = "Command {} not allowed by ACL"
NOTIFY = "plugin:notification|notify"

# Outcome of a promise as plain JSON: {ok: value} or {err: text}.
OUTCOME_JS = """
<script>
const B = window.__ZUNELO_BRIDGE__;
async function outcome(promise) {
  try { const ok = await promise; return {ok: ok === undefined ? '<undefined>' : ok}; }
  catch (e) { return {err: e instanceof Error ? e.message : e}; }
}
function notify(options) { return B.invoke('plugin:notification|notify', {options}); }
</script>
"""

# Read before any other script of the page: what the first page script sees.
FIRST_SCRIPT = "<script>const firstPermission = Notification.permission;</script>"

# (constructor arguments as JS, expected summary, body as typed, expected sound hints).
# Bodies are distinct: notifications arrive in no guaranteed order and are matched by body.
SHOWN = [
    ("'Hi', {body: 'B'}", "Hi", "B", {"suppress-sound": True}),
    ("\"Tom's A&B\", {body: \"Tom's A&B <b>\\\"x\\\"</b>\"}", "Tom's A&B",
     "Tom's A&B <b>\"x\"</b>", {"suppress-sound": True}),
    ("'Mail', {body: 'mail', sound: 'Mail'}", "Mail", "mail",
     {"sound-name": "message-new-email"}),
    ("'Default', {body: 'default', sound: 'Default'}", "Default", "default", {}),
    ("'lower', {body: 'lower', sound: 'mail'}", "lower", "lower", {"suppress-sound": True}),
    ("'Alarm10', {body: 'alarm', sound: 'Alarm10'}", "Alarm10", "alarm",
     {"sound-name": "alarm-clock-elapsed"}),
    ("'', {body: 'empty title'}", "", "empty title", {"suppress-sound": True}),
    ("'\u00e7\u00e3o \u2028 \U0001F514', {body: 'line1\\nline2\\ttab'}",
     "\u00e7\u00e3o \u2028 \U0001F514", "line1\nline2\ttab", {"suppress-sound": True}),
]


def as_typed(body, markup):
    """The text a server shows for `body`: markup must parse strictly and unescape to it."""
    if not markup:
        return body
    return ElementTree.fromstring(f"<b>{body}</b>").text or ""


class EngineTest(EngineCase):
    def start_local(self, body, first=FIRST_SCRIPT):
        """Starts the shell on page.html at the app origin; `first` is its first script."""
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        page = ("<!doctype html><meta charset=utf-8>" + first + self._report_js()
                + OUTCOME_JS + body)
        with open(os.path.join(folder, "page.html"), "w", encoding="utf-8") as f:
            f.write(page)
        return self.start_shell("--url", "page.html", "--app-dir", folder)

    def start_remote(self, body, first=FIRST_SCRIPT):
        """Starts the shell on a loopback (remote) page whose first script is `first`."""
        self.server.page("/remote", "<!doctype html><meta charset=utf-8>" + first
                         + self._report_js() + OUTCOME_JS + body)
        return self.start_shell("--url", self.server.url("/remote"))

    def _report_js(self):
        return report_script(self.server)

    def tagged(self, tag, timeout=60):
        return self.server.report(timeout=timeout, match=lambda r: r.get("tag") == tag)

    def assertShown(self, shown, markup, actions=()):
        """Every SHOWN row, plus the one of a kept options object, arrived once with the designed
        fields; `actions` are those a server of these capabilities is sent."""
        notifications = shown.wait_notifications(len(SHOWN) + 1)
        self.assertEqual(len(notifications), len(SHOWN) + 1, notifications)
        by_body = {as_typed(n["body"], markup): n for n in notifications}
        for js, summary, body, sound in [*SHOWN, ("'Hi', o", "Hi", "kept options",
                                                  {"suppress-sound": True})]:
            with self.subTest(js=js):
                self.assertIn(body, by_body)
                got = by_body[body]
                # Named and pictured as the desktop shows the program: its name, its icon.
                self.assertEqual(got["app_name"], "Zunelo")
                self.assertEqual(got["summary"], summary)
                self.assertEqual(got["replaces_id"], 0)
                self.assertEqual(got["app_icon"], APP_ID)
                self.assertEqual(got["actions"], list(actions))
                self.assertEqual(got["expire_timeout"], -1)
                self.assertEqual(got["hints"], {"desktop-entry": APP_ID, **sound})

    def show_table(self):
        calls = "".join(f"new Notification({js});" for js, *_ in SHOWN)
        self.start_local("<script>" + calls + "const o = {body: 'kept options'};"
                         "new Notification('Hi', o);"
                         "const refused = [() => Notification('Hi', o), () => new Notification()]"
                         "  .map((make) => { try { make(); return 'made'; }"
                         "                   catch (e) { return e.name; } });"
                         "report({tag: 'shown', frozen: Object.isFrozen(o), keys: Object.keys(o),"
                         " refused});</script>")
        report = self.tagged("shown")
        # The shim sends a copy: the page's own object is left as it was. Without new, or
        # without a title, there is no notification.
        self.assertEqual((report["frozen"], report["keys"], report["refused"]),
                         (False, ["body"], ["TypeError", "TypeError"]))

    # What reaches the server.

    def test_app_origin_notifications_reach_a_markup_server_escaped(self):
        shown = start_server(self)
        self.show_table()
        self.assertShown(shown, markup=True)
        methods = {method for method, _ in shown.calls()}
        self.assertLessEqual(methods, {"GetCapabilities", "Notify"})

    def test_app_origin_notifications_reach_a_plain_server_as_typed(self):
        shown = start_server(self, capabilities=["body", "actions"])
        self.show_table()
        # A page's notification is clickable: the default action, named after the program.
        self.assertShown(shown, markup=False, actions=["default", "Zunelo"])

    def test_a_server_that_never_answers_holds_up_no_other_command(self):
        # Toast jobs wait on the server's answer (seconds, up to the call's timeout); more of
        # them than the command pool has threads must still leave it free. The page sends
        # notifies; once the server holds the first question, the test lets the page make a
        # plain call, which must be answered while that question is unanswered: before any
        # toast got as far as Notify.
        silent = start_silent_server(self)
        go = json.dumps(self.server.url("/go"))
        self.start_local("<script>addEventListener('load', async () => {"
                         " const notifies = await Promise.all(Array.from({length: 8},"
                         "   (_, i) => outcome(notify({title: 'T' + i}))));"
                         " report({tag: 'sent', notifies});"
                         f" while (!(await fetch({go}, {{cache: 'no-store'}})"
                         "            .then((r) => r.ok, () => false)))"
                         "   await new Promise((r) => setTimeout(r, 50));"
                         " report({tag: 'plain', answer: await outcome("
                         "   B.invoke('plugin:notification|is_permission_granted'))}); });"
                         "</script>")
        self.assertEqual(self.tagged("sent")["notifies"], [{"ok": None}] * 8)
        wait_for(lambda: "GetCapabilities" in silent.methods(), what="the first question")
        self.server.routes["/go"] = (200, [("Access-Control-Allow-Origin", "*")], "go")
        self.assertEqual(self.tagged("plain")["answer"], {"ok": True})
        self.assertEqual(silent.methods(), ["ready", "GetCapabilities"])

    def test_twenty_quick_notifies_answer_null_and_all_arrive(self):
        shown = start_server(self)
        self.start_local("<script>addEventListener('load', async () => {"
                         " const start = performance.now();"
                         " const answers = await Promise.all(Array.from({length: 20},"
                         "   (_, i) => outcome(notify({title: 'quick ' + i, body: 'q' + i}))));"
                         " report({tag: 'quick', answers, ms: performance.now() - start});"
                         "})</script>")
        report = self.tagged("quick")
        self.assertEqual(report["answers"], [{"ok": None}] * 20)
        arrived = shown.wait_notifications(20)
        self.assertEqual(sorted(n["summary"] for n in arrived),
                         sorted(f"quick {i}" for i in range(20)))

    def test_texts_xml_cannot_hold_are_shown_with_replacement_characters(self):
        shown = start_server(self, capabilities=["body"])
        bad = [{"title": "bad\u0001title", "body": "1"}, {"title": "ok", "body": "bad\u001bbody"},
               {"title": "bad\ufffe", "body": "3"}, {"title": "\u0000", "body": "4"}]
        self.start_local("<script>addEventListener('load', async () => {"
                         " const answers = [];"
                         f" for (const o of {json.dumps(bad)}) answers.push(await outcome(notify(o)));"
                         " new Notification('bad\\u0001', {body: '5'});"
                         " report({tag: 'bad', answers});"
                         "})</script>")
        self.assertEqual(self.tagged("bad")["answers"], [{"ok": None}] * len(bad))
        arrived = shown.wait_notifications(len(bad) + 1)
        self.assertEqual(sorted((n["summary"], n["body"]) for n in arrived), sorted([
            ("bad\ufffdtitle", "1"), ("ok", "bad\ufffdbody"), ("bad\ufffd", "3"),
            ("\ufffd", "4"), ("bad\ufffd", "5")]))

    @also_on_wayland
    def test_one_options_object_serves_two_notifications(self):
        shown = start_server(self)
        self.start_local("<script>addEventListener('load', () => {"
                         " const options = {body: 'reused'};"
                         " const frozen = Object.freeze({body: 'frozen', title: 'kept'});"
                         " const errors = [];"
                         " for (const [title, o] of [['one', options], ['two', options],"
                         "   ['three', frozen]]) {"
                         "   try { new Notification(title, o); } catch (e) { errors.push(String(e)); } }"
                         " report({tag: 'reused', errors, options, frozen: Object.isFrozen(options)});"
                         "})</script>")
        report = self.tagged("reused")
        self.assertEqual((report["errors"], report["options"], report["frozen"]),
                         ([], {"body": "reused"}, False))
        arrived = shown.wait_notifications(3)
        self.assertEqual(sorted((n["summary"], n["body"]) for n in arrived),
                         [("one", "reused"), ("three", "frozen"), ("two", "reused")])

    def test_a_notification_marks_the_window_in_the_background_until_it_is_focused(self):
        shown = start_server(self)
        go = json.dumps(self.server.url("/go"))
        shell = self.start_local("<script>addEventListener('load', async () => {"
                                 f" while (!(await fetch({go}, {{cache: 'no-store'}})"
                                 "            .then((r) => r.ok, () => false)))"
                                 "   await new Promise((r) => setTimeout(r, 50));"
                                 " new Notification('Pedido 42', {body: 'novo pedido'}); })"
                                 "</script>")
        window = shell.window()
        env = self.display.env
        urgent = lambda: "urgency hint bit is set" in shell.prop(window, "WM_HINTS")

        self.focus_elsewhere(window)  # the merchant works in another program
        self.assertFalse(urgent())

        self.server.routes["/go"] = (200, [("Access-Control-Allow-Origin", "*")], "go")
        shown.wait_notifications(1)
        wait_for(urgent, what="the urgency hint")
        run(["xdotool", "windowactivate", "--sync", str(window)], env)
        wait_for(lambda: not urgent(), what="the urgency hint cleared on focus")

    # Permission.

    def test_permission_is_default_from_the_first_script_then_granted(self):
        # Every page read "denied" from its first script on, yet the notifications of this one
        # were shown: the value now comes from the host, asked as the document starts.
        start_server(self)
        self.start_local("<script>addEventListener('load', async () => {"
                         " while (Notification.permission === 'default')"
                         "   await new Promise((r) => setTimeout(r, 10));"
                         " const answered = Notification.permission;"
                         " const assign = (() => { 'use strict';"
                         "   try { Notification.permission = 'denied'; return 'assigned'; }"
                         "   catch (e) { return e.name; } })();"
                         " const callback = new Promise((r) => Notification.requestPermission(r));"
                         " const answer = await outcome(Notification.requestPermission());"
                         " const d = Object.getOwnPropertyDescriptor(Notification, 'permission');"
                         " report({tag: 'permission', early: firstPermission, answered, assign,"
                         "  answer, callback: await callback, final: Notification.permission,"
                         "  getter: typeof d.get, setter: typeof d.set,"
                         "  enumerable: d.enumerable, configurable: d.configurable});"
                         "})</script>")
        report = self.tagged("permission")
        self.assertEqual(report, {
            "tag": "permission", "early": "default", "answered": "granted", "assign": "TypeError",
            "answer": {"ok": "granted"}, "callback": "granted", "final": "granted",
            "getter": "function", "setter": "undefined", "enumerable": True,
            "configurable": True})

    # Remote pages.

    @also_on_wayland
    def test_remote_page_is_denied_and_shows_nothing(self):
        shown = start_server(self)
        self.start_remote("<script>addEventListener('load', async () => {"
                          " const rejected = new Promise(resolve => addEventListener("
                          "   'unhandledrejection', e => { e.preventDefault(); resolve(e.reason); }));"
                          " const request = await outcome(Notification.requestPermission());"
                          " new Notification('x', {body: 'remote'});"
                          " const unhandled = await rejected;"
                          " const direct = await outcome(notify({title: 'direct'}));"
                          " report({tag: 'remote', early: firstPermission, request, unhandled,"
                          "  direct, after: Notification.permission});"
                          "})</script>")
        report = self.tagged("remote")
        # The host refuses the page the permission question too: "denied" once it has, and the
        # request resolves "denied" rather than failing.
        self.assertEqual(report, {
            "tag": "remote", "early": "default", "request": {"ok": "denied"},
            "unhandled": ACL.format(NOTIFY), "direct": {"err": ACL.format(NOTIFY)},
            "after": "denied"})
        # The refusals came from the host, so whatever it was going to send has been decided.
        self.assertEqual(shown.calls(), [])

    # Without a server.

    def test_without_a_notification_server_notify_answers_and_the_shell_goes_on(self):
        shell = self.start_local("<script>addEventListener('load', async () => {"
                                 " new Notification('lost', {body: 'nobody listens'});"
                                 " const first = await Promise.all(Array.from({length: 5},"
                                 "   (_, i) => outcome(notify({title: 'n' + i}))));"
                                 " const later = await outcome(B.invoke("
                                 "   'plugin:notification|is_permission_granted', {}));"
                                 " const again = await outcome(notify({title: 'again'}));"
                                 " report({tag: 'none', first, later, again});"
                                 "})</script>")
        report = self.tagged("none")
        self.assertEqual(report["first"], [{"ok": None}] * 5)
        self.assertEqual((report["later"], report["again"]), ({"ok": True}, {"ok": None}))
        self.assertTrue(shell.running())
        self.assertEqual(shell.own_stderr(), "")


if __name__ == "__main__":
    unittest.main()
