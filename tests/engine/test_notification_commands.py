"""What the host tells a page of its notifications, in the real engine with a real server.

An app-origin page calls notify (with the `web` argument), next_event and close itself through
the bridge, as the page's standard Notification does; a python-dbusmock notification daemon on
the test's private session bus shows them, and the test makes it click, close, never answer,
go away and come back.
"""

import json
import unittest

from harness import EngineCase, report_script, wait_for
from notify_server import CLOSED_BY_CALL, start_server, start_silent_server

WITH_ACTIONS = ["body", "actions"]

# notify(n, options, web): notification n, named by a token of its own; watch(n) reports each of
# its events ({tag: 'event', n, e: {ok: name} or {err: text}}) until the last; gate(name) waits
# until the test serves /gate/<name>.
PAGE_JS = """
<script>
const B = window.__ZUNELO_BRIDGE__;
async function outcome(promise) {
  try { const ok = await promise; return {ok: ok === undefined ? '<undefined>' : ok}; }
  catch (e) { return {err: e instanceof Error ? e.message : e}; }
}
const token = (n) => n.toString(16).padStart(32, '0');
function notify(n, options, web) {
  return outcome(B.invoke('plugin:notification|notify',
                          {options, web: Object.assign({token: token(n), tag: ''}, web)}));
}
function closeIt(n) {
  return outcome(B.invoke('plugin:notification|close', {token: token(n)}));
}
function nextEvent(n) {
  return outcome(B.invoke('plugin:notification|next_event', {token: token(n)}));
}
async function watch(n) {
  for (;;) {
    const e = await nextEvent(n);
    await report({tag: 'event', n, e});
    if (!e.ok || e.ok === 'close' || e.ok === 'error') return;
  }
}
async function gate(name) {
  while (!(await fetch(GATE + name, {cache: 'no-store'}).then((r) => r.ok, () => false)))
    await new Promise((r) => setTimeout(r, 50));
}
</script>
"""


class EngineTest(EngineCase):
    def start_page(self, script):
        """Starts the shell on an app-origin page that runs `script` once loaded."""
        page = ("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                + PAGE_JS.replace("GATE", json.dumps(self.server.url("/gate/")))
                + "<script>addEventListener('load', async () => {" + script + "});</script>")
        folder = self.app_dir({"page.html": page})
        return self.start_shell("--url", "page.html", "--app-dir", folder)

    def open_gate(self, name):
        self.server.routes["/gate/" + name] = (200, [("Access-Control-Allow-Origin", "*")], "go")

    def events(self, n, count, timeout=60):
        """The next `count` events of notification n, in the order the page got them."""
        return [self.server.report(timeout, lambda r: r.get("tag") == "event" and r["n"] == n)["e"]
                for _ in range(count)]

    def tagged(self, tag, timeout=60):
        return self.server.report(timeout, lambda r: r.get("tag") == tag)

    def test_a_click_is_told_and_brings_the_window_forward_then_the_close(self):
        server = start_server(self, capabilities=WITH_ACTIONS)
        shell = self.start_page("await report({tag: 'sent', answer: await notify(1, "
                                "{title: 'Pedido 42', body: 'novo'})}); watch(1);")
        self.assertEqual(self.tagged("sent")["answer"], {"ok": None})
        self.assertEqual(self.events(1, 1), [{"ok": "show"}])
        (shown,) = server.notifications()
        # Clickable: the default action, named after the program.
        self.assertEqual(shown["actions"], ["default", "Zunelo"])
        window = shell.window()
        self.focus_elsewhere(window)
        # The mock's ids count from 1. Another action than the notification's own is no click.
        server.click(1, "reply")
        server.click(1)
        server.dismiss(1)
        self.assertEqual(self.events(1, 2), [{"ok": "click"}, {"ok": "close"}])
        wait_for(lambda: self.active_window() == window, what="the window brought forward")

    def test_the_page_closes_its_notification_and_the_server_is_told(self):
        server = start_server(self)  # without actions: nothing to click
        self.start_page("await notify(1, {title: 'stays'}, {requireInteraction: true});"
                        " await notify(2, {title: 'goes'});"
                        " watch(1); await gate('close');"
                        " const closed = [await closeIt(2), await closeIt(2)];"
                        " await watch(2);"
                        " report({tag: 'closed', closed, after: await nextEvent(2)});")
        self.assertEqual(self.events(1, 1), [{"ok": "show"}])
        first, second = server.wait_notifications(2)
        self.assertEqual((first["expire_timeout"], second["expire_timeout"]), (0, -1))
        self.assertEqual((first["actions"], second["actions"]), ([], []))
        self.open_gate("close")
        report = self.tagged("closed")
        self.assertEqual(report["closed"], [{"ok": None}, {"ok": None}])
        self.assertEqual(report["after"], {"err": "notification not found"})
        self.assertEqual(self.events(2, 2), [{"ok": "show"}, {"ok": "close"}])
        self.assertEqual(server.wait_calls("CloseNotification"), [[2]])
        server.dismiss(1, CLOSED_BY_CALL)
        self.assertEqual(self.events(1, 1), [{"ok": "close"}])

    def test_a_later_notification_with_the_same_tag_replaces_the_shown_one(self):
        server = start_server(self)
        self.start_page("await notify(1, {title: 'Pedido 42', body: 'novo'}, {tag: 'pedido-42'});"
                        " watch(1); await gate('second');"
                        " await notify(2, {title: 'Pedido 42', body: 'pronto'},"
                        "   {tag: 'pedido-42', renotify: true}); watch(2);")
        self.assertEqual(self.events(1, 1), [{"ok": "show"}])
        self.open_gate("second")
        self.assertEqual(self.events(1, 1), [{"ok": "close"}])
        self.assertEqual(self.events(2, 1), [{"ok": "show"}])
        first, second = server.wait_notifications(2)
        self.assertEqual((first["replaces_id"], second["replaces_id"]), (0, 1))
        self.assertEqual(second["body"], "pronto")
        server.dismiss(1)  # the replacement kept the id
        self.assertEqual(self.events(2, 1), [{"ok": "close"}])

    def test_a_notification_no_server_shows_gives_error(self):
        # No server at all, then one that takes Notify and never answers it: its timeout.
        self.start_page("await notify(1, {title: 'lost'}); await watch(1);"
                        " await gate('silent'); await notify(2, {title: 'held'}); watch(2);")
        self.assertEqual(self.events(1, 1), [{"ok": "error"}])
        silent = start_silent_server(self, capabilities=["body"])
        self.open_gate("silent")
        self.assertEqual(self.events(2, 1, timeout=30), [{"ok": "error"}])
        self.assertEqual(silent.methods(), ["ready", "GetCapabilities", "Notify"])

    def test_a_server_that_goes_away_closes_its_notifications_and_the_next_is_asked_anew(self):
        server = start_server(self, capabilities=WITH_ACTIONS)
        self.start_page("await notify(1, {title: 'first server'}, {tag: 'pedido-42'});"
                        " await watch(1); await gate('second');"
                        " await notify(2, {title: 'second server'}, {tag: 'pedido-42'});"
                        " watch(2);")
        self.assertEqual(self.events(1, 1), [{"ok": "show"}])
        server.stop()
        self.assertEqual(self.events(1, 1), [{"ok": "close"}])
        server.start(capabilities=["body"])
        self.open_gate("second")
        self.assertEqual(self.events(2, 1), [{"ok": "show"}])
        (second,) = server.wait_notifications(1)
        # Asked what it can do, the new server gets no action it lacks, nor the last one's id.
        self.assertEqual(second["actions"], [])
        self.assertEqual(second["replaces_id"], 0)
        self.assertEqual([m for m, _ in server.calls()], ["GetCapabilities", "Notify"])


if __name__ == "__main__":
    unittest.main()
