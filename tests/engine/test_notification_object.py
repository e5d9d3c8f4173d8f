"""The page's Notification object in the real engine, its notifications shown by a real server.

Pages use only the web's interface (new Notification, its attributes, events and close()); a
python-dbusmock notification daemon on the test's private session bus shows what they send, and
the test makes it click, close or never answer.
"""

import json
import unittest

from harness import EngineCase, report_script, unexpected_warnings, wait_for
from notify_server import start_server, start_silent_server

ACL = "Command {} not allowed by ACL"
WITH_ACTIONS = ["body", "actions"]

# Read before any other script of the page: what the first page script sees.
FIRST_SCRIPT = "<script>const firstPermission = Notification.permission;</script>"

# follow(n, name) reports each event of notification n as it comes ({tag: 'event', name, type,
# cancelable}), through a listener; granted() waits for the host's answer to the permission;
# gate(name) waits until the test serves /gate/<name>.
PAGE_JS = """
<script>
// Each report is a request of its own, and two may reach the server in either order: `seq`
// keeps the order the events came in.
let followed = 0;
function follow(n, name) {
  for (const type of ['show', 'click', 'close', 'error'])
    n.addEventListener(type, (e) => report({tag: 'event', name, type: e.type, seq: ++followed,
                                            cancelable: e.cancelable, target: e.target === n}));
  return n;
}
async function granted() {
  while (Notification.permission === 'default') await new Promise((r) => setTimeout(r, 10));
  return Notification.permission;
}
async function gate(name) {
  while (!(await fetch(GATE + name, {cache: 'no-store'}).then((r) => r.ok, () => false)))
    await new Promise((r) => setTimeout(r, 50));
}
</script>
"""


class EngineTest(EngineCase):
    def page_html(self, script):
        return ("<!doctype html><meta charset=utf-8>" + FIRST_SCRIPT + report_script(self.server)
                + PAGE_JS.replace("GATE", json.dumps(self.server.url("/gate/")))
                + "<script>addEventListener('load', async () => {" + script + "});</script>")

    def start_local(self, script, more=None):
        """Starts the shell on page.html at the app origin, which runs `script` once loaded;
        `more` adds files beside it."""
        folder = self.app_dir({"page.html": self.page_html(script), **(more or {})})
        return self.start_shell("--url", "page.html", "--app-dir", folder)

    def open_gate(self, name):
        self.server.routes["/gate/" + name] = (200, [("Access-Control-Allow-Origin", "*")], "go")

    def tagged(self, tag, timeout=60):
        return self.server.report(timeout, lambda r: r.get("tag") == tag)

    def events(self, name, count, timeout=60):
        """The types of the next `count` events of notification `name`, in the order they came."""
        found = sorted((self.server.report(timeout, lambda r: r.get("tag") == "event"
                                           and r["name"] == name) for _ in range(count)),
                       key=lambda event: event["seq"])
        for event in found:
            self.assertTrue(event["target"], event)
            self.assertEqual(event["cancelable"], event["type"] == "click", event)
        return [event["type"] for event in found]

    # The object.

    def test_the_object_is_the_interface_in_the_engine(self):
        # What the shim builds on is the engine's: event targets made for a subclass, its
        # structured clone and URL parser, its TypeErrors.
        self.start_local("""
          const n = new Notification('Pedido 42', {body: 'novo', tag: 'order', dir: 'rtl',
            lang: 'pt-BR', icon: 'img/i.png', data: {order: 42, at: new Date(0)},
            vibrate: [100, 20000], timestamp: 5});
          const throws = (make) => { try { make(); return 'made'; } catch (e) { return e.name; } };
          const title = Object.getOwnPropertyDescriptor(Notification.prototype, 'title');
          class Order extends Notification {}
          const order = new Order('sub');
          report({tag: 'object', type: typeof Notification, name: Notification.name,
            length: Notification.length,
            protoOfClass: Object.getPrototypeOf(Notification) === EventTarget,
            protoOfPrototype: Object.getPrototypeOf(Notification.prototype)
              === EventTarget.prototype,
            isTarget: n instanceof EventTarget, string: Object.prototype.toString.call(n),
            ownKeys: Reflect.ownKeys(n).length,
            global: Object.getOwnPropertyDescriptor(window, 'Notification').enumerable,
            subclass: Object.getPrototypeOf(order) === Order.prototype && order.title === 'sub',
            values: [n.title, n.body, n.tag, n.dir, n.lang, n.icon, n.vibrate, n.timestamp,
                     n.silent, n.renotify, n.requireInteraction, n.actions.length,
                     Notification.maxActions],
            data: [n.data.order, n.data.at instanceof Date, n.data === n.data],
            frozen: Object.isFrozen(n.vibrate),
            refused: [throws(() => Notification('t')), throws(() => new Notification()),
                      throws(() => title.get.call(Notification.prototype)),
                      throws(() => new Notification('t', {dir: 'up'})),
                      throws(() => new Notification('t', {actions: [{action: 'a', title: 'A'}]})),
                      throws(() => new Notification('t', {silent: true, vibrate: [1]})),
                      throws(() => new Notification('t', {renotify: true})),
                      throws(() => new Notification('t', {data: () => 1}))]});
        """)
        report = self.tagged("object")
        self.assertEqual(report, {
            "tag": "object", "type": "function", "name": "Notification", "length": 1,
            "protoOfClass": True, "protoOfPrototype": True, "isTarget": True,
            "string": "[object Notification]", "ownKeys": 0, "global": False, "subclass": True,
            "values": ["Pedido 42", "novo", "order", "rtl", "pt-BR",
                       "zunelo://localhost/img/i.png", [100, 10000], 5, None, False, False, 0,
                       0],
            "data": [42, True, True], "frozen": True,
            "refused": ["TypeError", "TypeError", "TypeError", "TypeError", "TypeError",
                        "TypeError", "TypeError", "DataCloneError"]})

    # The three faults of the old object.

    def test_an_app_page_reads_default_then_granted_and_its_notification_is_shown(self):
        server = start_server(self)
        self.start_local("""
          const answered = await granted();
          // silent: null is the interface's default, which the record refused as no boolean.
          const n = follow(new Notification('Pedido 42', {body: 'novo', silent: null}), 'n');
          report({tag: 'made', early: firstPermission, answered, title: n.title,
                  close: typeof n.close});
        """)
        report = self.tagged("made")
        self.assertEqual(report, {"tag": "made", "early": "default", "answered": "granted",
                                  "title": "Pedido 42", "close": "function"})
        self.assertEqual(self.events("n", 1), ["show"])
        (shown,) = server.notifications()
        self.assertEqual((shown["summary"], shown["body"]), ("Pedido 42", "novo"))

    def test_the_remote_page_reads_denied_shows_nothing_and_gets_the_same_refusal(self):
        server = start_server(self)
        self.server.page("/remote", self.page_html("""
          const rejected = new Promise((resolve) => addEventListener('unhandledrejection',
            (e) => { e.preventDefault(); resolve(e.reason); }));
          const answered = await granted();
          const n = follow(new Notification('x', {body: 'remote'}), 'n');
          n.close();
          report({tag: 'remote', early: firstPermission, answered,
                  request: await Notification.requestPermission(), unhandled: await rejected});
        """))
        self.start_shell("--url", self.server.url("/remote"))
        self.assertEqual(self.tagged("remote"), {
            "tag": "remote", "early": "default", "answered": "denied", "request": "denied",
            "unhandled": ACL.format("plugin:notification|notify")})
        self.assertEqual(self.events("n", 1), ["error"])
        # The refusals came from the host, so whatever it was going to send has been decided.
        self.assertEqual(server.calls(), [])

    # What becomes of a notification.

    def test_a_click_brings_the_window_forward_and_fires_click(self):
        server = start_server(self, capabilities=WITH_ACTIONS)
        shell = self.start_local("""
          const n = follow(new Notification('Pedido 42'), 'n');
          n.onclick = function (e) { report({tag: 'onclick', type: e.type, self: this === n}); };
        """)
        self.assertEqual(self.events("n", 1), ["show"])
        window = shell.window()
        self.focus_elsewhere(window)
        server.click(1)
        self.assertEqual(self.events("n", 1), ["click"])
        self.assertEqual(self.tagged("onclick"), {"tag": "onclick", "type": "click", "self": True})
        wait_for(lambda: self.active_window() == window, what="the window brought forward")
        server.dismiss(1)
        self.assertEqual(self.events("n", 1), ["close"])

    def test_close_takes_the_notification_off_the_desktop_and_fires_close(self):
        server = start_server(self)
        self.start_local("""
          const n = follow(new Notification('Pedido 42'), 'n');
          n.onclose = () => report({tag: 'onclose'});
          // Closed before the host has answered: held until it has, and closed before shown.
          const early = follow(new Notification('early'), 'early');
          early.close();
          n.onshow = async () => { await gate('close'); n.close(); n.close(); };
        """)
        self.assertEqual(self.events("early", 1), ["close"])
        self.assertEqual(self.events("n", 1), ["show"])
        self.open_gate("close")
        self.assertEqual(self.events("n", 1), ["close"])
        self.tagged("onclose")
        # The first was shown first (the mock's ids count from 1). The early one is either
        # never sent, when the host has it closed before its turn came, or shown and closed.
        closed = lambda: [args[0] for method, args in server.calls()
                          if method == "CloseNotification"]
        wait_for(lambda: 1 in closed(), what="the first closed at the server")
        summaries = [n["summary"] for n in server.notifications()]
        self.assertEqual(summaries[0], "Pedido 42")
        self.assertEqual(sorted(closed()), [1, 2] if "early" in summaries else [1])

    def test_a_later_notification_with_the_same_tag_replaces_the_first(self):
        server = start_server(self)
        self.start_local("""
          const first = follow(new Notification('1 pedido', {tag: 'orders'}), 'first');
          first.onshow = () => follow(new Notification('2 pedidos', {tag: 'orders',
                                                                     renotify: true}), 'second');
        """)
        self.assertEqual(self.events("first", 2), ["show", "close"])
        self.assertEqual(self.events("second", 1), ["show"])
        first, second = server.wait_notifications(2)
        self.assertEqual((first["summary"], first["replaces_id"]), ("1 pedido", 0))
        self.assertEqual((second["summary"], second["replaces_id"]), ("2 pedidos", 1))

    def test_a_server_without_actions_is_sent_none_and_still_shows(self):
        server = start_server(self, capabilities=["body"])
        self.start_local("follow(new Notification('t', {requireInteraction: true}), 'n');")
        self.assertEqual(self.events("n", 1), ["show"])
        (shown,) = server.notifications()
        self.assertEqual((shown["actions"], shown["expire_timeout"]), ([], 0))

    def test_a_server_that_never_answers_fires_error_and_the_page_goes_on(self):
        silent = start_silent_server(self, capabilities=["body"])
        self.start_local("""
          const n = follow(new Notification('lost'), 'n');
          report({tag: 'made', permission: await Notification.requestPermission()});
        """)
        self.assertEqual(self.tagged("made")["permission"], "granted")
        wait_for(lambda: "Notify" in silent.methods(), what="the server holding Notify")
        self.assertEqual(self.events("n", 1, timeout=30), ["error"])

    def test_a_click_after_the_page_moved_on_reaches_no_later_document(self):
        server = start_server(self, capabilities=WITH_ACTIONS)
        next_page = self.page_html("""
          const warnings = [];
          const warn = console.warn;
          console.warn = (...args) => { warnings.push(String(args[0])); warn(...args); };
          const mine = follow(new Notification('second page'), 'mine');
          mine.onclose = () => report({tag: 'next', warnings});
        """)
        shell = self.start_local("""
          const n = follow(new Notification('first page'), 'first');
          n.onshow = async () => { await gate('leave'); location.href = 'next.html'; };
        """, {"next.html": next_page})
        self.assertEqual(self.events("first", 1), ["show"])
        self.open_gate("leave")
        self.assertEqual(self.events("mine", 1), ["show"])
        window = shell.window()
        self.focus_elsewhere(window)
        # The first page's notification is clicked: the window comes forward, and nothing
        # reaches the page now shown. Then the second page's own closes.
        server.click(1)
        wait_for(lambda: self.active_window() == window, what="the window brought forward")
        server.dismiss(2)
        self.assertEqual(self.events("mine", 1), ["close"])
        self.assertEqual(unexpected_warnings(self.tagged("next")["warnings"]), [])


if __name__ == "__main__":
    unittest.main()
