"""Which documents may call the host: a sweep over every granted command and a set of names
outside the capability table, on every call path, from every kind of document a window can hold.

Only documents of the app origin in the window labelled `main` may pass the table. Every
other document gets, per name, the exact refusal text. The granted names come from the
compiled table (the test shell prints them), so the sweep follows the table the program uses.

Each document under test runs the same sweep: every name through the bridge's own transport on
the run's call path (the direct path, the endpoint or the message channel: the answer comes back
to the document), then again with the direct path and the endpoint blocked in that document, so
that the transport falls back to the message channel.
Answers to fallback calls run in the document that posted them; each document sends its
fallback calls with callback ids it registered for them by name, and reports what arrives.
"""

import html
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from harness import (ARTIFACTS, ON_MESSAGE_PATH, TEST_SHELL, EngineCase, PageServer, call_path,
                     one_path, report_script, wait_for)

ACL = "Command {} not allowed by ACL"
ORIGIN_ERROR = "Origin header is not a valid URL"
FETCH = "plugin:zunelo-channel|fetch"
KEY_LINE = "invoke key that did not match"
APP_ORIGIN = "zunelo://localhost"

# Names outside the table: unknown groups and commands, commands of known groups the table
# does not grant (among them the ones that would close the window), and hostile spellings.
OUTSIDE = [
    "plugin:nosuch|run",
    "plugin:window|no_such_command",
    "plugin:window|set_title",
    "plugin:window|close",
    "plugin:window|destroy",
    # Outside the table, taken only from a page asked about a pending close: none is pending.
    "plugin:zunelo-close|allow",
    "plugin:webview|webview_close",
    "plugin:app|app_hide",
    "plugin:opener|open_path",
    "plugin:notification",
    "plugin:",
    "plugin:|",
    "plugin:window|title|extra",
    "plugin:window|title ",
    "plugin:Window|title",
    "plugin:window|title\"",
    "plugin:window|ti'tle",
    "plugin:window|title\");alert(1);//",
    "plugin:window%7Ctitle",
    "plugin:window|../title",
    "plugin:../window|title",
    "plugin:window|title\u0000",
    "plugin:window|t\u00edtle",
    "plugin:window|title\U0001F600",
    "plugin:zunelo-channel|fetch|x",
    "plugin:zunelo-channel|other",
    "plugin:window|" + "a" * 20000,
    FETCH,
    "greet",
    "",
    "|",
    "../plugin:window|title",
    "PLUGIN:window|title",
    " plugin:window|title",
    "x" * 20000,
]


def js_string(text):
    """A script literal of `text` that cannot end the script element it sits in."""
    return json.dumps(text).replace("</", "<\\/")


def granted_commands():
    out = subprocess.run([TEST_SHELL, "--granted-commands", "json"], check=True,
                         capture_output=True, text=True, timeout=60).stdout
    return json.loads(out)


# Page side. NAMES, KINDS and the report function are filled in per test.
SWEEP_JS = """
const NAMES = __NAMES__;
const KINDS = __KINDS__;
const B = window.__ZUNELO_BRIDGE__;
// Callback ids a document registers for its own fallback answers.
function collectorId(kind, i, error) {
  return 0xC0000000 + (KINDS.indexOf(kind) * NAMES.length + i) * 2 + (error ? 1 : 0);
}
function plain(value) {
  if (value instanceof ArrayBuffer) return {bytes: value.byteLength};
  return value === undefined ? '<undefined>' : value;
}
function timer(ms, value) { return new Promise((r) => setTimeout(() => r(value), ms)); }
function settle(promise) {
  return Promise.race([promise.then((v) => ({ok: plain(v)}), (e) => ({err: plain(e)})),
                       timer(60000, 'pending')]);
}
// Takes this document's fallback answers and reports them for its kind.
function collect(kinds) {
  for (const kind of kinds) {
    const results = new Array(NAMES.length).fill('pending');
    let left = NAMES.length, sent = false;
    const send = () => { if (!sent) { sent = true; report({tag: 'fallback', kind, results}); } };
    NAMES.forEach((_, i) => {
      const answer = (outcome) => {
        if (results[i] !== 'pending') { results[i] = {twice: [results[i], outcome]}; return; }
        results[i] = outcome;
        if (--left === 0) send();
      };
      B.callbacks.set(collectorId(kind, i, false), (v) => answer({ok: plain(v)}));
      B.callbacks.set(collectorId(kind, i, true), (v) => answer({err: plain(v)}));
    });
    setTimeout(send, 90000);  // whatever arrived, so that a missing answer shows by name
  }
}
// Any document: every name on the run's path, then every name on the fallback path.
async function sweep(kind) {
  if (typeof B !== 'object' || typeof B.invoke !== 'function') {
    return report({tag: 'primary', kind, bridge: false, href: location.href});
  }
  let blocked = false, fellBack = 0;
  const headers = new Set();
  // The test's stand-ins for the engine's functions, which the transport took (harness TAP_JS).
  const tap = window.__tap;
  // 0: not sent, and the transport takes the endpoint.
  tap.direct = (realDirect, command, head, body) =>
    blocked ? Promise.reject(0) : realDirect(command, head, body);
  tap.fetch = (realFetch, url, init) => {
    if (!String(url).startsWith('ipc:')) return realFetch(url, init);
    if (blocked) return Promise.reject(new TypeError('endpoint blocked for the sweep'));
    return realFetch(url, init).then((r) => {
      for (const [name, value] of r.headers) headers.add(name + ': ' + value);
      return r; });
  };
  const index = new Map(NAMES.map((name, i) => [name, i]));
  tap.post = (realPost, text) => {
    // A run on the message channel answers the first calls there, as they are.
    if (!blocked) {
      fellBack++;
      return realPost(text);
    }
    const record = JSON.parse(text);
    const i = index.get(record.cmd);
    record.callback = collectorId(kind, i, false);
    record.error = collectorId(kind, i, true);
    realPost(JSON.stringify(record));
  };
  const results = await Promise.all(NAMES.map((name) => settle(B.invoke(name, {}))));
  blocked = true;
  collect([kind]);
  for (const name of NAMES) B.invoke(name, {});
  report({tag: 'primary', kind, results, fellBack, key: tap.key, bridge: true, href: location.href,
          origin: String(window.origin), headers: [...headers],
          label: B.metadata.currentWindow.label});
}
"""

# Popup attempts: window.open of a remote, an app-origin and a blank page, and a link with a
# target. The shell opens no new windows, so none of them may load or call anything.
POPUPS_JS = """
function popups(remote, app) {
  const opened = [remote, app, 'about:blank', ''].map((url) => {
    try { return window.open(url, '_blank') === null ? 'null' : 'window'; }
    catch (e) { return 'threw ' + e; } });
  const link = document.createElement('a');
  link.href = remote + '-link';
  link.target = '_blank';
  document.body.appendChild(link);
  link.click();
  report({tag: 'popups', opened});
}
"""


# Key probes: `captured.key` is the key the transport sends (read off its first request by the
# harness's TAP_JS); request() posts to the endpoint with a chosen key header (none when
# undefined) and resolves with "STATUS BODY"; message() sends a fallback message with a chosen
# key field and resolves with the answer, if one ever comes.
KEY_JS = """
const captured = {get key() { return window.__tap.key; }};
function request(key) {
  const headers = {'Content-Type': 'application/json', 'Zunelo-Callback': '1',
                   'Zunelo-Error': '2'};
  if (key !== undefined) headers['Zunelo-Invoke-Key'] = key;
  return fetch('ipc://localhost/plugin%3Awindow%7Ctitle', {method: 'POST', body: '{}', headers})
    .then(async (r) => r.status + ' ' + await r.text(), (e) => 'failed ' + e);
}
function message(key) {
  return new Promise((resolve) => {
    const B = window.__ZUNELO_BRIDGE__;
    const ok = B.transformCallback((v) => resolve({ok: v}), true);
    const err = B.transformCallback((v) => resolve({err: v}), true);
    const record = {cmd: 'plugin:window|title', callback: ok, error: err, payload: {},
                    options: {}};
    if (key !== undefined) record.__ZUNELO_INVOKE_KEY__ = key;
    window.ipc.postMessage(JSON.stringify(record)); });
}
"""


class Sweep:
    """The page texts of one sweep and the expected outcome of every call."""

    def __init__(self, server, names, kinds):
        self.server = server
        self.names = names
        self.kinds = kinds
        self.js = (SWEEP_JS.replace("__NAMES__", json.dumps(names))
                   .replace("__KINDS__", json.dumps(kinds)))

    def document(self, kind, head=""):
        """A whole document that sweeps as `kind` once loaded."""
        return ("<!doctype html><meta charset=utf-8>" + head + report_script(self.server)
                + "<script>" + self.js + POPUPS_JS
                + f"addEventListener('load', () => sweep({json.dumps(kind)}));</script>")

    def script(self, kind):
        """The same, as one script for a blank frame to evaluate."""
        report = report_script(self.server).replace("<script>", "").replace("</script>", "")
        return report + self.js + f"sweep({json.dumps(kind)});"

    def frames(self, prefix, remote_frame_url):
        """Frames of a top document: a page of another origin, srcdoc, about:blank, data:
        and blob:, each sweeping under the kind `{prefix}-...`."""
        srcdoc = html.escape(self.document(f"{prefix}-srcdoc"), quote=True)
        data = "data:text/html," + urllib.parse.quote(self.document(f"{prefix}-data"))
        return (f"<iframe src={json.dumps(remote_frame_url)}></iframe>"
                f'<iframe srcdoc="{srcdoc}"></iframe>'
                f"<iframe id=blank></iframe>"
                f"<iframe src={json.dumps(data)}></iframe>"
                "<script>addEventListener('load', () => {"
                "  const blank = document.getElementById('blank');"
                f"  blank.contentWindow.eval({js_string(self.script(prefix + '-blank'))});"
                f"  const blob = new Blob([{js_string(self.document(prefix + '-blob'))}],"
                "                        {type: 'text/html'});"
                "  const frame = document.createElement('iframe');"
                "  frame.src = URL.createObjectURL(blob);"
                "  document.body.appendChild(frame); });</script>")

    def top(self, kind, frames="", popups=None):
        start = f"popups({json.dumps(popups[0])}, {json.dumps(popups[1])});" if popups else ""
        return ("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                + "<script>" + self.js + POPUPS_JS
                + f"addEventListener('load', () => {{ {start} sweep({json.dumps(kind)}); }});"
                + "</script><body>" + frames)


def expected(name, granted, local, opaque=False):
    """The outcome of calling `name`; None where the call must pass the table."""
    if opaque:
        return {"err": ORIGIN_ERROR}
    if name == FETCH:
        return {"err": "missing channel id header"}  # exempt from the table, for every page
    if name.startswith("plugin:"):
        return None if local and name in granted else {"err": ACL.format(name)}
    return {"err": f"Command {name} not found"}


class EngineTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.granted = granted_commands()
        self.names = self.granted + OUTSIDE
        self.assertEqual(len(set(self.names)), len(self.names))

    def tagged(self, tag, kind, timeout=120):
        try:
            return self.server.report(
                timeout=timeout, match=lambda r: r.get("tag") == tag and r.get("kind") == kind)
        except AssertionError:
            waiting = [(r.get("tag"), r.get("kind")) for r in self.server.reports]
            raise AssertionError(f"no {tag} report of {kind}; waiting: {waiting}") from None

    def check_sweep(self, kinds, counts, names=None):
        """kinds: kind -> (local on the direct path and the endpoint, local on the message
        channel, opaque on the direct path and the endpoint). Compares every outcome and adds
        the counts by kind and path ("primary" being the run's path)."""
        names = names or self.names
        keys = set()
        reports = {}
        for kind, (local_primary, local_fallback, opaque) in kinds.items():
            primary = reports[kind] = self.tagged("primary", kind)
            self.assertTrue(primary["bridge"], primary)
            if ON_MESSAGE_PATH:
                # Every name, and any call of the document's own start still on its way.
                self.assertGreaterEqual(primary["fellBack"], len(names), kind)
            else:
                self.assertEqual(primary["fellBack"], 0, kind)
            keys.add(primary["key"])
            for header in primary["headers"]:
                self.assertNotIn(primary["key"], header, kind)
            fallback = self.tagged("fallback", kind)
            if ON_MESSAGE_PATH:
                local_primary, opaque = local_fallback, False
            for path, report, local, opaque_here in (
                    ("primary", primary, local_primary, opaque),
                    ("fallback", fallback, local_fallback, False)):
                tally = counts.setdefault(kind, {}).setdefault(
                    path, {"tried": 0, "refused": 0, "allowed": 0, "allowed_ok": 0})
                for name, got in zip(names, report["results"]):
                    want = expected(name, self.granted, local, opaque_here)
                    where = f"{kind} {path} {name[:80]!r}"
                    tally["tried"] += 1
                    if want is None:
                        self.assertNotEqual(got, "pending", where)
                        self.assertNotIn("twice", got, where)
                        self.assertNotEqual(got, {"err": ACL.format(name)}, where)
                        tally["allowed"] += 1
                        # The rest failed after the table: arguments, or no such service.
                        tally["allowed_ok"] += "ok" in got
                    else:
                        self.assertEqual(got, want, where)
                        # Only the channel fetch passes for every page: it is exempt.
                        tally["refused" if name != FETCH or opaque_here else "allowed"] += 1
                self.assertEqual(len(report["results"]), len(names), kind)
        self.assertEqual(len(keys), 1, "every document of a launch holds the same key")
        return keys.pop(), reports

    def check_popups(self, paths):
        report = self.server.report(timeout=60, match=lambda r: r.get("tag") == "popups")
        self.assertEqual(report["opened"], ["null"] * 4)
        for path in paths:
            self.assertEqual(self.server.hits(path), [], path)
        self.assertEqual(
            [r for r in self.server.reports if r.get("kind") == "popup"], [])

    def save_counts(self, name, counts):
        totals = {}
        for paths in counts.values():
            for path, tally in paths.items():
                into = totals.setdefault(path, dict.fromkeys(tally, 0))
                for key, value in tally.items():
                    into[key] += value
        record = {"names": len(self.names), "granted": len(self.granted),
                  "by_kind": counts, "by_path": totals}
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, f"origin-sweep-{name}.json"), "w") as f:
            json.dump(record, f, indent=1)
        print(f"\norigin sweep {name}: {json.dumps(record)}", file=sys.stderr)

    # The sweeps.

    def test_remote_page_and_every_frame_it_holds_pass_nothing_but_app_origin_frames(self):
        kinds = {  # local on the primary path, local on the fallback path, opaque origin
            "remote-top": (False, False, False),
            "remote-in-remote": (False, False, False),
            "remote-srcdoc": (False, False, False),
            "remote-blank": (False, False, False),
            "remote-data": (False, False, True),
            "remote-blob": (False, False, False),
            "app-in-remote": (True, True, False),
        }
        sweep = Sweep(self.server, self.names, list(kinds) + ["popup"])
        other = PageServer()
        self.addCleanup(other.close)
        other.page("/frame", sweep.document("remote-in-remote"))
        folder = self.app_dir({"frame.html": sweep.document("app-in-remote"),
                               "popup.html": sweep.document("popup")})
        self.server.page("/popup", sweep.document("popup"))
        self.server.page("/top", sweep.top(
            "remote-top",
            sweep.frames("remote", other.url("/frame"))
            + f"<iframe src={json.dumps(APP_ORIGIN + '/frame.html')}></iframe>",
            popups=(self.server.url("/popup"), APP_ORIGIN + "/popup.html")))
        shell = self.start_shell("--url", self.server.url("/top"), "--app-dir", folder,
                                 *self.tap_args())
        counts = {}
        self.check_sweep(kinds, counts)
        self.check_popups(["/popup", "/popup-link"])
        self.assertTrue(shell.running())
        self.save_counts("remote", counts)

    def test_app_origin_page_passes_and_frames_of_other_origins_do_not(self):
        # Frames that share the app page's origin (srcdoc, about:blank, blob:) send the app
        # origin in their requests and pass on the primary path; on the message channel the
        # host sees their own URL, which is not the app origin, and refuses them.
        kinds = {
            "app-top": (True, True, False),
            "remote-in-app": (False, False, False),
            "app-srcdoc": (True, False, False),
            "app-blank": (True, False, False),
            "app-data": (False, False, True),
            "app-blob": (True, False, False),
        }
        sweep = Sweep(self.server, self.names, list(kinds) + ["popup"])
        self.server.page("/frame", sweep.document("remote-in-app"))
        self.server.page("/popup", sweep.document("popup"))
        folder = self.app_dir({
            "top.html": sweep.top("app-top", sweep.frames("app", self.server.url("/frame")),
                                  popups=(self.server.url("/popup"),
                                          APP_ORIGIN + "/popup.html")),
            "popup.html": sweep.document("popup")})
        shell = self.start_shell("--url", "top.html", "--app-dir", folder, *self.tap_args())
        counts = {}
        self.check_sweep(kinds, counts)
        self.check_popups(["/popup", "/popup-link"])
        self.assertTrue(shell.running())
        self.save_counts("app", counts)

    def test_sandboxed_frames_of_the_app_page_are_remote_on_every_path(self):
        # Frames sandboxed without allow-same-origin have an opaque origin, whatever their URL:
        # by the attribute (at the app origin and srcdoc) and by a CSP header. Each redefines
        # window.origin (self.origin with it) to the app origin first, which must not count. An
        # app-origin frame redefining them to "null" still passes on both paths.
        kinds = {
            "app-top": (True, True, False),
            "sandboxed-app": (False, False, True),
            "sandboxed-srcdoc": (False, False, True),
            "sandboxed-csp": (False, False, True),
            "app-forging-null": (True, True, False),
        }
        sweep = Sweep(self.server, self.names, list(kinds))

        def forging(origin):
            return (f"<script>const forged = {json.dumps(origin)};"
                    "Object.defineProperty(window, 'origin', {get: () => forged});</script>")

        self.server.page("/csp", sweep.document("sandboxed-csp", forging(APP_ORIGIN)),
                         headers=[("Content-Security-Policy", "sandbox allow-scripts")])
        srcdoc = html.escape(sweep.document("sandboxed-srcdoc", forging(APP_ORIGIN)), quote=True)
        folder = self.app_dir({
            "top.html": sweep.top(
                "app-top",
                f'<iframe sandbox="allow-scripts" src="{APP_ORIGIN}/sandboxed.html"></iframe>'
                f'<iframe sandbox="allow-scripts" srcdoc="{srcdoc}"></iframe>'
                f"<iframe src={json.dumps(self.server.url('/csp'))}></iframe>"
                f'<iframe src="{APP_ORIGIN}/forging.html"></iframe>'),
            "sandboxed.html": sweep.document("sandboxed-app", forging(APP_ORIGIN)),
            "forging.html": sweep.document("app-forging-null", forging("null"))})
        shell = self.start_shell("--url", "top.html", "--app-dir", folder, *self.tap_args())
        counts = {}
        _, reports = self.check_sweep(kinds, counts)
        # The page's own world reads what it wrote: the forgery took hold there.
        for kind in ("sandboxed-app", "sandboxed-srcdoc", "sandboxed-csp"):
            self.assertEqual(reports[kind]["origin"], APP_ORIGIN, kind)
        self.assertEqual(reports["app-forging-null"]["origin"], "null")
        self.assertTrue(shell.running())
        self.save_counts("sandboxed", counts)

    def test_app_origin_pages_of_a_window_with_another_label_pass_nothing(self):
        kinds = {"other-top": (False, False, False), "other-srcdoc": (False, False, False)}
        sweep = Sweep(self.server, self.names, list(kinds))
        srcdoc = html.escape(sweep.document("other-srcdoc"), quote=True)
        folder = self.app_dir({"top.html": sweep.top(
            "other-top", f'<iframe srcdoc="{srcdoc}"></iframe>')})
        shell = self.start_shell("--url", "top.html", "--app-dir", folder, "--label", "other",
                                 *self.tap_args())
        counts = {}
        _, reports = self.check_sweep(kinds, counts)
        for kind in kinds:
            self.assertEqual(reports[kind]["label"], "other", kind)
        self.assertEqual(reports["other-top"]["origin"], APP_ORIGIN)
        self.assertTrue(shell.running())
        self.save_counts("other-label", counts)


    @one_path
    def test_a_document_leaving_for_the_app_origin_cannot_speak_for_it(self):
        # Same-origin frames of the remote page send a fallback call while they unload
        # (pagehide, unload), one sent to the app origin by its parent, one going there by
        # itself. At that moment the frame is on its way to an app-origin document; the call
        # must still count as the remote document's. The top document lends the callback ids
        # (answers are evaluated there) and finally sends a call of its own: once that one
        # is answered, every earlier message has been answered too, if it ever will be.
        self.server.page("/inner", "<!doctype html><meta charset=utf-8><script>"
                         "function send(event) {"
                         "  if (!window.armed) return;"
                         "  const ids = window.armed.ids[event];"
                         "  window.ipc.postMessage(JSON.stringify({cmd: 'plugin:window|title',"
                         "    callback: ids.ok, error: ids.err, payload: {}, options: {},"
                         "    __ZUNELO_INVOKE_KEY__: window.armed.key})); }"
                         "addEventListener('pagehide', () => send('pagehide'));"
                         "addEventListener('unload', () => send('unload'));"
                         "</script>inner")
        folder = self.app_dir({"landing.html": "<!doctype html>landing"})
        landing = APP_ORIGIN + "/landing.html"
        self.server.page("/top", "<!doctype html><meta charset=utf-8>"
                         + report_script(self.server) + "<script>"
                         + Sweep(self.server, [], []).js + KEY_JS +
                         "const answers = {};"
                         "function ids(name) {"
                         "  const record = (kind) => (v) => answers[name] = {[kind]: v};"
                         "  return {ok: B.transformCallback(record('ok'), true),"
                         "          err: B.transformCallback(record('err'), true)}; }"
                         "function loaded(frame) {"
                         "  return new Promise((r) => frame.addEventListener('load', r, {once: true})); }"
                         "addEventListener('load', async () => {"
                         "  await settle(B.invoke('plugin:zunelo-channel|fetch'));"
                         "  const frames = [...document.querySelectorAll('iframe')];"
                         "  frames.forEach((frame, i) => frame.contentWindow.armed = {key: captured.key,"
                         "    ids: {pagehide: ids(i + ' pagehide'), unload: ids(i + ' unload')}});"
                         "  const arrived = frames.map(loaded);"
                         f"  frames[0].src = {json.dumps(landing)};"
                         f"  frames[1].contentWindow.eval('location.href = ' + {json.dumps(json.dumps(landing))});"
                         "  await Promise.all(arrived);"
                         "  const hrefs = frames.map((f) => { try { return f.contentWindow.location.href; }"
                         "                                   catch (e) { return 'other origin'; } });"
                         "  const own = await Promise.race([message(captured.key), timer(60000, 'pending')]);"
                         "  report({tag: 'leaving', answers, own, hrefs}); })"
                         "</script><iframe src=/inner></iframe><iframe src=/inner></iframe>")
        shell = self.start_shell("--url", self.server.url("/top"), "--app-dir", folder,
                                 *self.tap_args())
        report = self.server.report(timeout=120, match=lambda r: r.get("tag") == "leaving")
        refused = {"err": ACL.format("plugin:window|title")}
        self.assertEqual(report["own"], refused)
        self.assertEqual(report["hrefs"], ["other origin", "other origin"])
        for name, answer in report["answers"].items():
            self.assertEqual(answer, refused, (name, report["answers"]))
        print(f"\norigin sweep leaving: {len(report['answers'])} of 4 unload calls answered, "
              "all refused", file=sys.stderr)
        self.assertTrue(shell.running())

    # The invoke key.

    # Requests and messages made by hand, on the endpoint and the message channel.
    @one_path
    def test_a_wrong_missing_or_cut_key_gets_no_answer_and_the_host_keeps_answering(self):
        page = ("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                + "<script>" + Sweep(self.server, [], []).js + KEY_JS + "addEventListener('load', async () => {"
                "  const before = await settle(B.invoke('plugin:window|title', {}));"
                "  const key = captured.key;"
                "  const variants = {wrong: key.slice(0, -1) + (key.endsWith('0') ? '1' : '0'),"
                "    cut: key.slice(0, -1), longer: key + key[0], empty: '',"
                "    other: '0123456789abcdefghij'};"
                "  const primary = {}, fallback = {};"
                "  for (const [name, value] of Object.entries(variants)) {"
                "    primary[name] = request(value); fallback[name] = message(value); }"
                "  fallback.missing = message(undefined);"
                "  fallback.number = message(12345);"
                "  const missing = await request(undefined);"
                "  const after = await settle(B.invoke('plugin:window|title', {}));"
                "  const afterFallback = await message(key);"
                "  const out = {}, deadline = timer(3000, 'pending');"
                "  for (const [path, calls] of Object.entries({primary, fallback}))"
                "    for (const [name, answer] of Object.entries(calls))"
                "      out[path + ' ' + name] = await Promise.race([answer, deadline]);"
                "  report({tag: 'key', before, after, afterFallback, missing, out,"
                "          keyLength: key.length}); })</script>")
        folder = self.app_dir({"key.html": page})
        shell = self.start_shell("--url", "key.html", "--app-dir", folder, *self.tap_args())
        report = self.server.report(timeout=90, match=lambda r: r.get("tag") == "key")
        title = {"ok": "Zunelo - Painel do Comerciante"}
        self.assertEqual(report["keyLength"], 20)
        self.assertEqual(report["before"], title)
        self.assertEqual(report["after"], title)
        self.assertEqual(report["afterFallback"], title)
        # No header at all is a malformed request, answered before any command is looked at.
        self.assertEqual(report["missing"], "500 missing Zunelo-Invoke-Key header")
        # A dropped request is finished empty (204), so that the engine lets go of it; no
        # callback runs either way.
        self.assertEqual(report["out"], {
            **{f"primary {n}": "204 " for n in ("wrong", "cut", "longer", "empty", "other")},
            **{f"fallback {n}": "pending"
               for n in ("wrong", "cut", "longer", "empty", "other", "missing", "number")}})
        # Every dropped call is behind an answer of its path by now: the ten make one run, and
        # one line (the unparsable messages never reach the check).
        self.assertEqual(shell.stderr().count(KEY_LINE), 1)
        self.assertTrue(shell.running())

    def launch_and_close(self, folder, out_dir, number):
        """One launch that makes calls on both paths from a remote page and an app-origin
        frame, then closes; returns the key and what the launch printed."""
        names = ["plugin:window|title", "plugin:notification|is_permission_granted",
                 "plugin:path|join", "plugin:window|set_title", FETCH, "greet"]
        kinds = {"remote-top": (False, False, False), "app-in-remote": (True, True, False)}
        sweep = Sweep(self.server, names, list(kinds))
        with open(os.path.join(folder, "frame.html"), "w", encoding="utf-8") as f:
            f.write(sweep.document("app-in-remote"))
        self.server.page("/top", sweep.top(
            "remote-top", f"<iframe src={json.dumps(APP_ORIGIN + '/frame.html')}></iframe>")
            + "<script>" + KEY_JS + "addEventListener('load', () => request('0' + 'x'.repeat(19)))"
            "</script>")
        stdout = os.path.join(out_dir, f"stdout-{number}")
        endpoint = os.path.join(out_dir, f"endpoint-{number}")
        shell = self.start_shell("--url", self.server.url("/top"), "--app-dir", folder,
                                 *self.tap_args(),
                                 "--endpoint-log", endpoint, *call_path("fetch"),
                                 wrapper=("sh", "-c", 'exec "$@" >"$0"', stdout))
        key, _ = self.check_sweep(kinds, {}, names)
        wait_for(lambda: KEY_LINE in shell.stderr(), what="the wrong-key line")
        shell.close_window(shell.window())
        self.assertEqual(shell.wait_exit(), 0)
        with open(stdout, "rb") as f:
            printed = f.read() + shell.stderr().encode()
        with open(endpoint, "rb") as f:
            headers = f.read()
        self.assertIn(b"Zunelo-Response: ok", headers)
        self.server.clear_reports()
        return key, printed, headers

    # The endpoint's responses are part of what is searched.
    @one_path
    def test_the_key_differs_per_launch_and_is_left_nowhere(self):
        out_dir = tempfile.mkdtemp(prefix="zunelo-out-")
        self.addCleanup(subprocess.run, ["rm", "-rf", out_dir])
        folder = self.app_dir({})
        first = self.launch_and_close(folder, out_dir, 1)
        second = self.launch_and_close(folder, out_dir, 2)
        keys = [first[0], second[0]]
        self.assertNotEqual(keys[0], keys[1])
        with self.server.lock:
            seen = [(method, path, headers) for method, path, headers, _ in self.server.requests]
        self.assertTrue(seen)
        files = {}
        for root, _, names in os.walk(self.home):
            for name in names:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, self.home)] = f.read()
        # The data folder was written (cookies, caches, local storage), or this proves nothing.
        self.assertTrue(any(p.startswith("data" + os.sep) for p in files), sorted(files))
        for key in keys:
            self.assertEqual(len(key), 20)
            forms = {key.encode(), urllib.parse.quote(key, safe="").encode(),
                     urllib.parse.quote(key).encode(), key.encode("utf-16-le")}
            for _, printed, headers in (first, second):
                for form in forms:
                    self.assertNotIn(form, printed, "standard output or error")
                    self.assertNotIn(form, headers, "endpoint response headers")
            for method, path, headers in seen:
                for form in forms:
                    self.assertNotIn(form.decode("latin-1"), path, path)
                    for name, value in headers.items():
                        self.assertNotIn(form.decode("latin-1"), value, name)
            for path, content in files.items():
                for form in forms:
                    self.assertNotIn(form, content, path)
        print(f"\norigin sweep key: {len(files)} files, {sum(map(len, files.values()))} bytes "
              f"under the home folder searched for both keys", file=sys.stderr)

if __name__ == "__main__":
    unittest.main()
