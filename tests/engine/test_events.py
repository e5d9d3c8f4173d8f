"""Events between pages and the host in the real engine."""

import html
import json
import os
import subprocess
import tempfile

from harness import (VERSION, EngineCase, also_on_wayland, call_path, one_path, report_script, run,
                     wait_for)

# A window at the top-left corner that offers one file as a uri-list drag.
DRAG_SOURCE = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib
win = Gtk.Window(title="drag-source")
win.move(0, 0)
win.set_default_size(200, 200)
box = Gtk.EventBox()
box.add(Gtk.Label(label="file"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda w, c, data, i, t: data.set_uris([GLib.filename_to_uri(sys.argv[1])]))
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
"""

API = "const Z = window.__ZUNELO__; const current = Z.window.getCurrentWindow();"

# A frame that answers for a close its top document was asked about, once the top tells it to
# ("go"), every way a page could: as the page API would, with a made-up token, with a token of
# another type. It hands what came of it to `send` (NAME is its name in the report).
ANSWER_IN_ITS_PLACE = """
addEventListener('message', async (m) => {
  if (m.data !== 'go') return;
  const B = window.__ZUNELO_BRIDGE__;
  const outcomes = [];
  for (const args of [{label: 'main'}, {label: 'main', token: '0'.repeat(32)}, {token: 7}]) {
    try { await B.invoke('plugin:zunelo-close|allow', args); outcomes.push('let it close'); }
    catch (e) { outcomes.push(String(e)); }
  }
  send({attacker: NAME, outcomes});
});
"""
# A policy that blocks the call endpoint: the transport then uses the message channel.
NO_ENDPOINT = "<meta http-equiv=Content-Security-Policy content=\"connect-src 'none'\">"
# What a frame whose requests are blocked sends its top, for the top to report.
TO_PARENT = "<script>function send(value) { parent.postMessage(value, '*'); }</script>"


class EngineTest(EngineCase):
    def start_local(self, script, files=(), args=()):
        """Starts the shell on an app-origin page running `script` once loaded; `files` (paths)
        are served beside it; `args` go to the shell."""
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        for path in files:
            with open(path, "rb") as src, open(os.path.join(folder, os.path.basename(path)),
                                               "wb") as dst:
                dst.write(src.read())
        page = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) +
                "<script>addEventListener('load', async () => { " + API +
                " try { " + script + " } catch (e) { report({failed: String(e)}); } })</script>")
        with open(os.path.join(folder, "page.html"), "w", encoding="utf-8") as f:
            f.write(page)
        return self.start_shell("--url", "page.html", "--app-dir", folder, *args)

    def expect(self, key, timeout=90):
        report = self.server.report(timeout=timeout, match=lambda r: key in r or "failed" in r)
        self.assertNotIn("failed", report)
        return report

    def test_listening_twice_gives_two_ids_and_two_calls(self):
        self.start_local(
            "const calls = [];"
            "const handler = (e) => { calls.push(e.id);"
            "  if (calls.length === 2) report({calls, payload: e.payload}); };"
            "await Z.event.listen('ns:ping/1_x-y', handler);"
            "await Z.event.listen('ns:ping/1_x-y', handler);"
            "await Z.event.emit('ns:ping/1_x-y', {q: '<\\/script>\\u2028\\'\"'});")
        report = self.expect("calls")
        self.assertEqual(len(set(report["calls"])), 2)
        self.assertEqual(report["payload"], {"q": "</script>\u2028'\""})

    @also_on_wayland
    def test_payloads_arrive_exactly_as_emitted_by_a_page_and_by_the_host(self):
        # A "__proto__" member is a member like any other: it must neither vanish nor become
        # the prototype of what the listener gets. Names use numbers of every Unicode kind.
        payloads = ['{"__proto__":{"polluted":true},"a":1}', '{"__proto__":5}',
                    '[{"__proto__":null},{"__proto__":[1]}]',
                    '"</script>\u2028\u2029\'\\"\\\\"', '{"b":"\'); alert(1); (\'"}']
        in_script = json.dumps(payloads).replace("</", "<\\/")  # inside an HTML script element
        self.start_local(
            f"const payloads = {in_script};"
            "const got = {page: [], host: []};"
            "const seen = (from) => (e) => { const p = e.payload;"
            "  got[from].push({json: JSON.stringify(p), event: e.event,"
            "    plainProto: typeof p !== 'object' || p === null || Array.isArray(p) ||"
            "      Object.getPrototypeOf(p) === Object.prototype});"
            "  if (got.page.length + got.host.length === 2 * payloads.length)"
            "    report({got, polluted: ({}).polluted === undefined ? null : true}); };"
            "await Z.event.listen('proto:\u00b2\u00bd\u2460', seen('page'));"
            "await Z.event.listen('proto:host-\u0968', seen('host'));"
            "for (const text of payloads) {"
            "  await Z.event.emit('proto:\u00b2\u00bd\u2460', JSON.parse(text));"
            "  await Z.core.invoke('plugin:tray|set_tooltip',"
            "    {event: 'proto:host-\u0968', payload: JSON.parse(text)}); }",
            args=("--stream-group", "on"))
        report = self.expect("got")
        self.assertIsNone(report["polluted"])
        for source, event in (("page", "proto:\u00b2\u00bd\u2460"),
                              ("host", "proto:host-\u0968")):
            with self.subTest(source=source):
                got = report["got"][source]
                self.assertEqual([json.loads(g["json"]) for g in got],
                                 [json.loads(p) for p in payloads])
                self.assertEqual({g["event"] for g in got}, {event})
                self.assertTrue(all(g["plainProto"] for g in got), got)

    def test_names_take_letters_and_numbers_of_any_script_and_refuse_punctuation(self):
        self.start_local(
            "const outcome = (p) => p.then(() => 'ok', (e) => e);"
            "const names = ['\u00b2', '\u00bd', '\u2460', '\u0939\u093f\u0902\u0926\u0940',"
            "  '\u0416\u0968', '\u00bf', '\u2014', 'a\u00b7b'];"
            "const answers = [];"
            "for (const name of names) answers.push(await outcome(Z.event.emit(name, null)));"
            "report({answers});")
        refusal = ("invalid args `event` for command `emit`: Event name must include only "
                   "alphanumeric characters, `-`, `/`, `:` and `_`.")
        self.assertEqual(self.expect("answers")["answers"], ["ok"] * 5 + [refusal] * 3)

    def test_resize_reaches_window_listeners_not_label_listeners(self):
        shell = self.start_local(
            "let byLabel = 0;"
            "await Z.event.listen('zunelo://resize', () => { byLabel += 1; }, {target: 'main'});"
            "await current.listen('zunelo://resize', (e) => {"
            "  if (e.payload.width === 1200) report({resized: e.payload, byLabel}); });"
            "report({ready: true});")
        self.expect("ready")
        window = shell.window()
        run(["xdotool", "windowsize", str(window), "1200", "900"], self.display.env)
        report = self.expect("resized")
        self.assertEqual(report["resized"], {"width": 1200, "height": 900})
        # Both would be called by the same delivery, the label listener first.
        self.assertEqual(report["byLabel"], 0)

    def test_close_requested_listener_holds_the_close_and_cannot_destroy(self):
        shell = self.start_local(
            "await current.listen('zunelo://close-requested', async (e) => {"
            "  try { await Z.core.invoke('plugin:window|destroy', {label: 'main'});"
            "        report({refused: null, payload: e.payload}); }"
            "  catch (error) { report({refused: error, payload: e.payload}); } });"
            "report({ready: true});")
        self.expect("ready")
        window = shell.window()
        shell.close_window(window)
        report = self.expect("refused")
        self.assertEqual(report["refused"], "Command plugin:window|destroy not allowed by ACL")
        self.assertIsNone(report["payload"])
        # The window is still there and the program still runs after a second request.
        shell.close_window(window)
        self.expect("refused")
        self.assertTrue(shell.running())
        self.assertEqual(shell.windows(), [window])

    def test_a_close_the_page_api_handler_does_not_prevent_ends_with_zero(self):
        shell = self.start_local(
            "await current.onCloseRequested((e) => report({asked: e.event}));"
            "report({ready: true});")
        self.expect("ready")
        shell.close_window(shell.window())
        self.assertEqual(self.expect("asked")["asked"], "zunelo://close-requested")
        self.assertEqual(shell.wait_exit(60), 0)
        self.assertEqual(shell.own_stderr(), "")

    def test_a_close_the_page_api_handler_prevents_keeps_the_window(self):
        shell = self.start_local(
            "let asked = 0;"
            "await current.onCloseRequested((e) => { e.preventDefault();"
            "  report({prevented: ++asked}); });"
            "report({ready: true});")
        self.expect("ready")
        window = shell.window()
        for count in (1, 2):
            shell.close_window(window)
            self.assertEqual(self.expect("prevented")["prevented"], count)
        # The second request was delivered after the first was prevented, so any answer to the
        # first has come and gone.
        self.assertTrue(shell.running())
        self.assertEqual(shell.windows(), [window])

    @one_path
    def test_only_the_document_asked_may_let_a_held_close_go(self):
        # An app-origin page holds its window's close: its handler prevents the first request.
        # Frames of the same web view answer in its place: a page of another origin on the call
        # endpoint and on the message channel, and a sandboxed srcdoc frame (an opaque origin).
        # The host gave the request's token to the page it asked, and to no frame. (The
        # shell's direct path is off: the frames choose their paths by their policies.)
        def answer(name):
            return ANSWER_IN_ITS_PLACE.replace("NAME", json.dumps(name))

        self.server.page("/remote", "<!doctype html>" + report_script(self.server)
                         + "<script>const send = report;" + answer("remote") + "</script>")
        self.server.page("/remote-channel", "<!doctype html>" + NO_ENDPOINT + TO_PARENT
                         + "<script>" + answer("remote-channel") + "</script>")
        sandboxed = html.escape("<!doctype html>" + NO_ENDPOINT + TO_PARENT + "<script>"
                                + answer("sandboxed") + "</script>", quote=True)
        top = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + "<script>"
               "addEventListener('message', (m) => { if (m.data.attacker) report(m.data); });"
               "addEventListener('load', async () => { try {" + API +
               "  let asked = 0;"
               "  await current.onCloseRequested((e) => {"
               "    asked += 1;"
               "    if (asked === 1) {"
               "      e.preventDefault();"
               "      for (const f of document.querySelectorAll('iframe'))"
               "        f.contentWindow.postMessage('go', '*');"
               "    }"
               "    report({asked}); });"
               "  report({ready: true});"
               "} catch (e) { report({failed: String(e)}); } });</script>"
               f"<iframe src={json.dumps(self.server.url('/remote'))}></iframe>"
               f"<iframe src={json.dumps(self.server.url('/remote-channel'))}></iframe>"
               f'<iframe sandbox=allow-scripts srcdoc="{sandboxed}"></iframe>')
        folder = self.app_dir({"page.html": top})
        shell = self.start_shell("--url", "page.html", "--app-dir", folder, *call_path("fetch"))
        self.expect("ready")
        window = shell.window()
        shell.close_window(window)
        self.assertEqual(self.expect("asked")["asked"], 1)
        refused = "Command plugin:zunelo-close|allow not allowed by ACL"
        for name in ("remote", "remote-channel", "sandboxed"):
            with self.subTest(name):
                report = self.server.report(match=lambda r, name=name: r.get("attacker") == name)
                self.assertEqual(report["outcomes"], [refused] * 3)
        self.assertTrue(shell.running())
        self.assertEqual(shell.windows(), [window])
        # The page that was asked still decides: the next request it lets through.
        shell.close_window(window)
        self.assertEqual(self.expect("asked")["asked"], 2)
        self.assertEqual(shell.wait_exit(60), 0)

    def test_a_close_listener_of_a_sub_frame_does_not_hold_the_window(self):
        # The host runs its scripts in the top-level document alone and cannot ask a frame
        # about a close: a frame's listener holds nothing, whatever it does, and whether its
        # frame is still there or not. Each frame listens as the page API does and directly.
        frame = ("<!doctype html><meta charset=utf-8><script>"
                 "addEventListener('load', async () => { try {" + API +
                 "  await current.onCloseRequested((e) => e.preventDefault());"
                 "  await current.listen('zunelo://close-requested', () => {});"
                 "  parent.postMessage('listening', '*');"
                 "} catch (e) { parent.postMessage({failed: String(e)}, '*'); } });</script>")
        def top(remove):
            return ("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                    + "<script>addEventListener('message', (m) => {"
                    "  if (m.data !== 'listening') return report(m.data);"
                    + ("  document.querySelector('iframe').remove();" if remove else "") +
                    "  report({ready: true}); });</script>"
                    "<iframe src='zunelo://localhost/frame.html'></iframe>")

        folder = self.app_dir({"frame.html": frame, "page.html": top(False),
                                  "removed.html": top(True)})
        self.server.page("/remote", top(False))
        rows = [("a frame of the app page", "page.html"),
                ("a frame of the app page, removed", "removed.html"),
                ("an app-origin frame of a remote page", self.server.url("/remote"))]
        for name, url in rows:
            with self.subTest(name):
                shell = self.start_shell("--url", url, "--app-dir", folder)
                try:
                    self.expect("ready")
                    shell.close_window(shell.window())
                    self.assertEqual(shell.wait_exit(30), 0)
                    self.assertEqual(shell.own_stderr(), "")
                finally:
                    shell.kill()  # a copy left holding the profile would take the next start

    def test_window_closes_at_once_without_a_listener_for_it(self):
        shell = self.start_local(
            "await Z.event.listen('zunelo://close-requested', () => {});"
            "report({ready: true});")
        self.expect("ready")
        shell.close_window(shell.window())
        self.assertEqual(shell.wait_exit(60), 0)

    def test_a_close_listener_of_a_reloaded_document_does_not_hold_the_close(self):
        shell = self.start_local(
            "if (performance.getEntriesByType('navigation')[0].type === 'reload') {"
            "  report({reloaded: true});"
            "} else {"
            "  await current.listen('zunelo://close-requested', () => report({told: true}));"
            "  location.reload(); }")
        self.expect("reloaded")
        shell.close_window(shell.window())
        self.assertEqual(shell.wait_exit(60), 0)
        self.assertEqual(self.server.reports, [])

    def test_a_document_shown_again_by_going_back_listens_again(self):
        # The host drops a document's listeners when it is left, so the document shown on the
        # way back must be a fresh one that registers its own, not one kept in a cache.
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        first = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + "<script>"
                 "addEventListener('pageshow', async (shown) => { try {" + API +
                 "  const visit = Number(sessionStorage.getItem('visits') || 0) + 1;"
                 "  sessionStorage.setItem('visits', visit);"
                 "  if (!shown.persisted) await Z.event.listen('ping',"
                 "    (e) => report({heard: e.payload, persisted: shown.persisted}));"
                 "  if (visit === 1) location.href = 'second.html';"
                 "  else await Z.event.emit('ping', visit);"
                 "} catch (e) { report({failed: String(e)}); } });</script>")
        second = "<!doctype html><script>addEventListener('load', () => history.back())</script>"
        for name, text in (("page.html", first), ("second.html", second)):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.start_shell("--url", "page.html", "--app-dir", folder)
        report = self.expect("heard")
        self.assertEqual(report, {"heard": 2, "persisted": False})

    def test_stock_groups_answer_local_pages(self):
        self.start_local(
            "const icon = await Z.image.Image.new([1, 2, 3, 4, 5, 6, 7, 8], 2, 1);"
            "report({stock: {"
            "  version: await Z.app.getVersion(), name: await Z.app.getName(),"
            "  windows: await Z.core.invoke('plugin:window|get_all_windows'),"
            "  size: await Z.core.invoke('plugin:window|inner_size', {label: 'main'}),"
            "  resizable: await current.isResizable(),"
            "  webviews: await Z.core.invoke('plugin:webview|get_all_webviews'),"
            "  join: await Z.path.join('a', '..', 'b', 'c.txt'),"
            "  ext: await Z.path.extname('/x/c.tar.gz'),"
            "  iconSize: await icon.size(), rgba: Array.from(await icon.rgba()),"
            "  closed: await icon.close(), gone: await icon.size().catch((e) => e),"
            "  menu: await Z.core.invoke('plugin:menu|new').catch((e) => e)}});")
        report = self.expect("stock")["stock"]
        self.assertEqual(report["version"], VERSION)
        self.assertEqual(report["name"], "Zunelo")
        self.assertEqual(report["windows"], ["main"])
        self.assertEqual(report["size"], {"width": 1024, "height": 768})
        self.assertTrue(report["resizable"])
        self.assertEqual(report["webviews"], [{"label": "main", "windowLabel": "main"}])
        self.assertEqual(report["join"], "b/c.txt")
        self.assertEqual(report["ext"], "gz")
        self.assertEqual(report["iconSize"], {"width": 2, "height": 1})
        self.assertEqual(report["rgba"], [1, 2, 3, 4, 5, 6, 7, 8])
        self.assertIn("invalid", report["gone"])
        self.assertIsNone(report["closed"])
        self.assertEqual(report["menu"], "Command new not found")

    def test_images_decode_from_bytes_and_path(self):
        icon = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__)))), "icons", "32x32.png")
        self.start_local(
            "const bytes = new Uint8Array(await (await fetch('/32x32.png')).arrayBuffer());"
            "const fromBytes = await Z.image.Image.fromBytes(bytes);"
            f"const fromPath = await Z.image.Image.fromPath({icon!r});"
            "report({images: {"
            "  bytesSize: await fromBytes.size(), pathSize: await fromPath.size(),"
            "  same: JSON.stringify(Array.from(await fromBytes.rgba())) =="
            "        JSON.stringify(Array.from(await fromPath.rgba())),"
            "  length: (await fromPath.rgba()).byteLength,"
            "  garbage: await Z.image.Image.fromBytes([1, 2, 3]).then(() => 'decoded', (e) => e),"
            "  missing: await Z.image.Image.fromPath('/nonexistent/x.png')"
            "                  .then(() => 'decoded', (e) => e)}});", files=[icon])
        report = self.expect("images")["images"]
        self.assertEqual(report["bytesSize"], {"width": 32, "height": 32})
        self.assertEqual(report["pathSize"], {"width": 32, "height": 32})
        self.assertTrue(report["same"])
        self.assertEqual(report["length"], 32 * 32 * 4)
        self.assertNotEqual(report["garbage"], "decoded")
        self.assertIn("/nonexistent/x.png", report["missing"])

    def test_dropped_file_reaches_listeners_not_the_page(self):
        path = os.path.join(self.home, "\u00e9 b'.txt")
        with open(path, "w") as f:
            f.write("x")
        shell = self.start_local(
            "document.addEventListener('dragover', (e) => e.preventDefault());"
            "document.addEventListener('drop', (e) => { e.preventDefault(); report({pageDrop: true}); });"
            "await current.onDragDropEvent((e) => {"
            "  if (e.payload.type === 'enter') report({entered: e.payload.paths});"
            "  if (e.payload.type === 'over' && e.payload.position.x > 400) report({over: true});"
            "  if (e.payload.type === 'drop') report({dropped: e.payload.paths, at: e.payload.position}); });"
            "report({ready: true});")
        self.expect("ready")
        shell.window()
        source = subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, path], env=self.display.env)
        self.addCleanup(source.wait, 10)
        self.addCleanup(source.kill)
        wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name", "^drag-source$"],
                             self.display.env, check=False).strip(), 30, "the drag source")
        env = self.display.env
        run(["xdotool", "mousemove", "100", "100", "mousedown", "1"], env)
        steps = iter(range(10000))

        def entered():
            step = next(steps)
            run(["xdotool", "mousemove", str(150 + (step % 40) * 15), str(150 + (step % 40) * 9)], env)
            return self.server.report(timeout=0.3, match=lambda r: "entered" in r) if step >= 40 else None

        def try_enter():
            try:
                return entered()
            except AssertionError:
                return None

        report = wait_for(try_enter, 90, "drag-enter")
        self.assertEqual(report["entered"], [path])
        # Well inside the web view before letting go.
        def over():
            run(["xdotool", "mousemove", "800", "500"], env)
            run(["xdotool", "mousemove", "801", "501"], env)
            try:
                return self.server.report(timeout=0.5, match=lambda r: "over" in r)
            except AssertionError:
                return None

        wait_for(over, 60, "drag-over inside the page")
        run(["xdotool", "mouseup", "1"], env)
        report = self.expect("dropped")
        self.assertEqual(report["dropped"], [path])
        self.assertEqual(sorted(report["at"]), ["type", "x", "y"])
        # The page's own drop handler never saw the file.
        with self.assertRaises(AssertionError):
            self.server.report(timeout=3, match=lambda r: "pageDrop" in r)

    @also_on_wayland
    def test_remote_page_cannot_listen(self):
        self.open_page("/remote", "<script>addEventListener('load', () => "
                       "window.__ZUNELO__.event.listen('x', () => {})"
                       ".then((stop) => report({listened: true}), (e) => report({refused: e})))"
                       "</script>")
        report = self.expect("refused")
        self.assertEqual(report["refused"], "Command plugin:event|listen not allowed by ACL")

    def test_sub_frame_listener_gets_nothing_and_the_top_document_warns(self):
        # The registration script and the deliveries run in the top-level document, whose
        # callback table does not hold the frame's handler id.
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        top = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + "<script>"
               "const warnings = [];"
               "const warn = console.warn;"
               "console.warn = (...args) => { const text = args.map(String).join(' ');"
               "  if (text.includes('no callback with id')) warnings.push(text);"
               "  return warn.apply(console, args); };"
               "const Z = window.__ZUNELO__;"
               "let frameIds = null;"
               "addEventListener('message', async (m) => { try {"
               "  if (m.data.registered) {"
               "    frameIds = m.data.registered;"
               "    await Z.event.listen('frame:ping', (e) => setTimeout(() => {"
               "      document.getElementById('f').contentWindow.postMessage({ask: e.id}, '*');"
               "    }));"
               "    await Z.event.emit('frame:ping', 1);"
               "  } else if (m.data.answer) {"
               "    const entry = (window.__ZUNELO_EVENT_LISTENERS__ || {})['frame:ping'] || {};"
               "    const record = entry[frameIds.eventId];"
               "    report({outcome: {warnings, frameIds, frame: m.data.answer,"
               "      topRecord: record ? record.handlerId : null}});"
               "  } } catch (e) { report({failed: String(e)}); } });"
               "</script><iframe id=f src=frame.html></iframe>")
        frame = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + "<script>"
                 "const Z = window.__ZUNELO__;"
                 "let calls = 0;"
                 "addEventListener('message', (m) => {"
                 "  const entry = (window.__ZUNELO_EVENT_LISTENERS__ || {})['frame:ping'];"
                 "  parent.postMessage({answer: {calls, ownRecords: entry ? Object.keys(entry) : []}},"
                 "    '*'); });"
                 "addEventListener('load', async () => { try {"
                 "  const handlerId = Z.core.transformCallback(() => { calls += 1; });"
                 "  const eventId = await Z.core.invoke('plugin:event|listen',"
                 "    {event: 'frame:ping', target: {kind: 'Any'}, handler: handlerId});"
                 "  parent.postMessage({registered: {handlerId, eventId}}, '*');"
                 "} catch (e) { report({failed: String(e)}); } });"
                 "</script>")
        for name, text in (("page.html", top), ("frame.html", frame)):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.start_shell("--url", "page.html", "--app-dir", folder)
        outcome = self.expect("outcome")["outcome"]
        handler_id = outcome["frameIds"]["handlerId"]
        # The frame's handler never ran, and its own document holds no record of the listener.
        self.assertEqual(outcome["frame"], {"calls": 0, "ownRecords": []})
        # The record went to the top document, under the id the host answered.
        self.assertEqual(outcome["topRecord"], handler_id)
        self.assertEqual(len(outcome["warnings"]), 1, outcome["warnings"])
        self.assertIn(f"no callback with id {handler_id}.", outcome["warnings"][0])
