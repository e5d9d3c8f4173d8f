"""Runs the real shell under a virtual X display for the engine tests.

Every test gets its own Xvfb (with metacity, which honours the frame's function hints), or with
ZUNELO_TEST_DISPLAY=wayland a headless Wayland compositor (see wayland.py), its own session bus, its own HOME and data folder, and a loopback web server that serves the test
pages and collects what they report. Nothing waits a fixed time: every wait polls a condition
until a deadline.
"""

import glob
import http.server
import json
import os
import queue
import re
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from wayland import WaylandDisplay

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("ZUNELO_BIN_DIR") or os.path.join(REPO, "build", "debug", "bin")
TEST_SHELL = os.path.join(BIN_DIR, "zunelo-test-shell")
MAIN_TITLE = "Zunelo - Painel do Comerciante"
# The version is written once, in project(VERSION) of the top CMakeLists.txt.
with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as _cmake:
    VERSION = re.search(r"^project\(zunelo VERSION ([0-9.]+)", _cmake.read(), re.M).group(1)
ARTIFACTS = os.environ.get("ZUNELO_TEST_ARTIFACTS") or os.path.join(
    os.path.dirname(BIN_DIR), "test-artifacts")


def processes():
    """(pid, name, fields after the name) of every process in /proc/*/stat: fields[0] is the
    state, [1] the parent, [2] the process group, [3] the session."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        yield int(entry), name, stat[stat.rindex(")") + 2:].split()


def proc_kb(pid, field, file="status", default=None):
    """The kB figure `field` ("VmRSS", "Pss") of /proc/<pid>/<file> (status, smaps_rollup);
    `default` when the process or the field is gone."""
    try:
        with open(f"/proc/{pid}/{file}") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return default


def wait_for(predicate, timeout=30.0, what="condition", interval=0.05):
    """Polls predicate until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(args, env=None, check=True, timeout=30):
    return subprocess.run(args, env=env, check=check, timeout=timeout, capture_output=True,
                          text=True).stdout


class VirtualDisplay:
    def __init__(self, size="1600x1000x24", window_manager=True):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["metacity", "--sm-disable", "--replace"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "window id #" in run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False),
                what="the window manager")

    def windows(self, name):
        out = run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], self.env,
                  check=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        out = run(["xwininfo", "-id", str(window)], self.env)
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def keys(self, window, *keys):
        run(["xdotool", "windowactivate", "--sync", str(window)], self.env, check=False)
        run(["xdotool", "key", "--clearmodifiers", *keys], self.env)

    def close_window(self, window):
        run(["wmctrl", "-i", "-c", hex(window)], self.env)

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        run(["import", "-window", "root", path], self.env)
        return path

    def close(self):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()


class SessionBus:
    def __init__(self):
        # Services the bus starts (the accessibility bus, for one) keep their sockets in the
        # runtime folder: a folder of this bus's own keeps tests running side by side apart.
        self.runtime = tempfile.mkdtemp(prefix="zunelo-bus-")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, text=True, env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime))
        self.address = self.proc.stdout.readline().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.proc.stdout.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class PageServer:
    """Loopback HTTP server: fixed routes, a record of requests, and POST /report.

    It takes a free port itself. With listening=False it holds the port without listening, so
    that connections are refused (and no other server can take the port) until listen()."""

    def __init__(self, listening=True):
        self.routes = {}
        self.requests = []
        self.reports = []  # every report received, in arrival order
        self.reports_changed = threading.Condition()
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _record(self, body=b""):
                with server.lock:
                    server.requests.append((self.command, self.path, dict(self.headers), body))

            def do_GET(self):
                self._record()
                path = self.path.split("?")[0]
                route = server.routes.get(path)
                if route is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status, headers, body = route(self) if callable(route) else route
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                self._record(body)
                if self.path.startswith("/report"):
                    try:
                        item = json.loads(body or b"null")
                    except ValueError:
                        item = {"unparsable": body.decode("latin-1")}
                    with server.reports_changed:
                        server.reports.append(item)
                        server.reports_changed.notify_all()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                # A client that went away (a stopped load) is no error of the server's.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.httpd = Server(("127.0.0.1", 0), Handler, bind_and_activate=False)
        try:
            self.httpd.server_bind()
        except OSError:
            self.httpd.server_close()
            raise
        self.port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.thread = None
        if listening:
            self.listen()

    def listen(self):
        self.httpd.server_activate()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.origin + path

    def page(self, path, html, headers=()):
        self.routes[path] = (200, [("Content-Type", "text/html; charset=utf-8"), *headers], html)

    def hits(self, path):
        with self.lock:
            return [r for r in self.requests if r[1].split("?")[0] == path]

    def report(self, timeout=30, match=None):
        """Takes the first report not taken yet (for which match(report) holds, if given).

        Reports that do not match stay for later calls, whatever order they arrived in.
        """
        deadline = time.monotonic() + timeout
        with self.reports_changed:
            while True:
                for index, item in enumerate(self.reports):
                    if match is None or match(item):
                        return self.reports.pop(index)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for a report from the page")
                self.reports_changed.wait(left)

    def clear_reports(self):
        with self.reports_changed:
            self.reports.clear()

    def close(self):
        if self.thread:
            self.httpd.shutdown()
        self.httpd.server_close()


# Included in test pages: report(value) posts JSON to the page server.
REPORT_JS = """
<script>
function report(value) {
  return fetch(REPORT_URL, {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});
}
</script>
"""


def report_script(server):
    return REPORT_JS.replace("REPORT_URL", json.dumps(server.url("/report")))


# A stand-in for the engine's own fetch and message function and the extension's direct
# function, run before every script of every document (the test shell's --early-page-script),
# so that the bridge takes these: no page can get there first. window.__tap.key is the first
# invoke key the transport sent; a page that sets window.__tap.fetch(realFetch, url, init),
# window.__tap.post(realPost, text) or window.__tap.direct(realDirect, command, head, body)
# receives every request, message or direct call of the document instead, to look at or hold
# back.
TAP_JS = r"""
(function () {
  const tap = {key: null, fetch: null, post: null, direct: null};
  Object.defineProperty(window, '__tap', {value: tap});
  const realDirect = window.__zuneloDirect;
  if (typeof realDirect === 'function') {
    // Defined as the extension defines it, for the transport to take and remove.
    Object.defineProperty(window, '__zuneloDirect', {configurable: true, writable: true,
      value: function (command, head, body) {
        const line = /(?:^|\r\n)Zunelo-Invoke-Key: ([^\r\n]*)/.exec(head);
        if (tap.key === null && line) tap.key = line[1];
        return tap.direct ? tap.direct(realDirect, command, head, body)
                          : realDirect(command, head, body);
      }});
  }
  const realFetch = window.fetch.bind(window);
  window.fetch = function (url, init) {
    const h = init && init.headers;
    const key = h && (h instanceof Headers ? h.get('Zunelo-Invoke-Key') : h['Zunelo-Invoke-Key']);
    if (tap.key === null && key) tap.key = key;
    return tap.fetch ? tap.fetch(realFetch, url, init) : realFetch(url, init);
  };
  const realPost = window.chrome.webview.postMessage;
  window.chrome.webview = {postMessage: (text) => {
    if (tap.key === null) {
      try { tap.key = JSON.parse(text).__ZUNELO_INVOKE_KEY__ || null; } catch (e) {}
    }
    return tap.post ? tap.post(realPost, text) : realPost(text);
  }};
})();
"""


class Shell:
    """One run of the test shell."""

    def __init__(self, display, bus, home, args, env_extra=None, wrapper=(), binary=TEST_SHELL):
        self.display = display
        env = dict(display.env)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   DBUS_SESSION_BUS_ADDRESS=bus.address, LANG="C.UTF-8",
                   NO_AT_BRIDGE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        for name, value in (env_extra or {}).items():  # None removes a variable
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.env = env
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([*wrapper, binary, *args], env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr_file,
                                     start_new_session=True)

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode(errors="replace")

    def own_stderr(self):
        """Standard error without the lines of the engine's helper processes, which inherit it
        and may warn about the test machine (no accessibility bus, no desktop portal, for
        ones). In the engine's sandbox a web process warns under the number it has there, and
        as "process" before it has taken its name."""
        engine = re.compile(r"^(\*\* )?\((WebKitWebProcess|WebKitNetworkProcess|WebKitGPUProcess"
                            r"|process):\d+\)")
        lines = [line for line in self.stderr().splitlines() if not engine.match(line)]
        return "\n".join(line for line in lines if line.strip())

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the shell did not exit within {timeout} s")

    def windows(self, name=MAIN_TITLE):
        return self.display.windows(name)

    def window(self, name=MAIN_TITLE, timeout=30):
        return wait_for(lambda: (self.windows(name) or [None])[0], timeout,
                        f"the window '{name}'")

    def geometry(self, window):
        """Client area (x, y, width, height) in root coordinates; on Wayland, the window's own
        geometry, title bar included, at its place on the output."""
        return self.display.geometry(window)

    def prop(self, window, name):
        return run(["xprop", "-id", str(window), name], self.display.env, check=False)

    def frame_extents(self, window):
        out = self.prop(window, "_NET_FRAME_EXTENTS")
        if "=" not in out:
            return None
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def window_name(self, window):
        return run(["xdotool", "getwindowname", str(window)], self.display.env).strip()

    def keys(self, window, *keys):
        """Types keys (xdotool names: "ctrl+r", "F5") into the window as real key presses."""
        self.display.keys(window, *keys)

    def close_window(self, window):
        """Asks the window manager to close the window, as the close button does."""
        self.display.close_window(window)

    def kill(self):
        if self.running():
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)


def also_on_wayland(test):
    """Marks a test that the test command runs a second time under a headless Wayland
    compositor (tests/CMakeLists.txt reads the mark); it must need no X tool."""
    return test


def one_path(test):
    """Marks a test of one call path's own behaviour (or one that chooses its paths itself),
    which the test command runs once, on the shell's own path, rather than again on each
    path as engine_fetch.* and engine_message.* (tests/CMakeLists.txt reads the mark)."""
    return test


ON_WAYLAND = os.environ.get("ZUNELO_TEST_DISPLAY") == "wayland"
# The way pages' calls reach the host in this run: the test shell's --call-path (direct, fetch
# or message), passed to every start of it; unset, the shell's own (direct).
CALL_PATH = os.environ.get("ZUNELO_TEST_CALL_PATH") or None
ON_MESSAGE_PATH = CALL_PATH == "message"


def call_path(path):
    """Shell arguments that start it with pages' calls on `path`, whatever the run's."""
    return ["--call-path", path]


def unexpected_warnings(warnings):
    """A page's console warnings, without the transport's move to the message channel where the
    run puts every call there."""
    if not ON_MESSAGE_PATH:
        return warnings
    return [w for w in warnings if "uses the message channel from now on" not in w]


class EngineCase(unittest.TestCase):
    window_manager = True
    wayland = ON_WAYLAND
    # Size of the X screen, and of the Wayland compositor's output, in pixels.
    x_screen = (1600, 1000)
    wayland_output = (1600, 1000)

    def setUp(self):
        if not os.path.exists(TEST_SHELL):
            self.fail(f"{TEST_SHELL} is missing: build the project first")
        if self.wayland:
            self.display = WaylandDisplay(wait_for, ARTIFACTS, self.wayland_output)
        else:
            self.display = VirtualDisplay(f"{self.x_screen[0]}x{self.x_screen[1]}x24",
                                          window_manager=self.window_manager)
        self.addCleanup(self.display.close)
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.home = tempfile.mkdtemp(prefix="zunelo-test-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.server = PageServer()
        self.addCleanup(self.server.close)
        self.shells = []
        self.addCleanup(self._kill_shells)

    def _kill_shells(self):
        for shell in self.shells:
            shell.kill()

    def active_window(self):
        """The X window that has the focus, or None."""
        out = run(["xdotool", "getactivewindow"], self.display.env, check=False).strip()
        return int(out) if out.isdigit() else None

    def focus_elsewhere(self, window):
        """Another program takes the focus from `window`, as when the merchant works elsewhere."""
        other = subprocess.Popen(["xmessage", "-name", "zunelo-test-other", "outro programa"],
                                 env=self.display.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        held = wait_for(lambda: run(["xdotool", "search", "--name", "^zunelo-test-other$"],
                                    self.display.env, check=False).split(),
                        what="the other program")[0]
        run(["xdotool", "windowactivate", "--sync", held], self.display.env, check=False)
        wait_for(lambda: self.active_window() not in (None, window), what="the focus elsewhere")

    def start_shell(self, *args, **kwargs):
        args = list(args)
        if (CALL_PATH and "--call-path" not in args
                and kwargs.get("binary", TEST_SHELL) == TEST_SHELL):
            args += call_path(CALL_PATH)
        shell = Shell(self.display, self.bus, self.home, args, **kwargs)
        self.shells.append(shell)
        return shell

    def start_shell_without_engine(self, *args, **kwargs):
        """Starts the shell with the engine's library hidden for this process only (a private
        mount namespace), as on a machine that never had it."""
        libraries = glob.glob("/usr/lib/*/libwebkit2gtk-4.1.so.0")
        self.assertTrue(libraries, "WebKitGTK is not installed here")
        hide = " && ".join(f"mount --bind /dev/null {lib}" for lib in libraries)
        return self.start_shell(*args, wrapper=["unshare", "-m", "sh", "-c",
                                                hide + ' && exec "$0" "$@"'], **kwargs)

    def early_script_args(self, script, name="early.js"):
        """Shell arguments that put `script` ahead of the bridge in every document."""
        path = os.path.join(self.home, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        return ["--early-page-script", path]

    def tap_args(self):
        """Shell arguments that put TAP_JS ahead of the bridge in every document."""
        return self.early_script_args(TAP_JS, "tap.js")

    def app_dir(self, files):
        """A folder of `files` (name: text) for --app-dir, served at the app origin ahead of
        the built-in files."""
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        return folder

    def open_page(self, path, body, *args, headers=(), **kwargs):
        """Serves body at path and starts the shell on it."""
        self.server.page(path, "<!doctype html><meta charset=utf-8>" + report_script(self.server)
                         + body, headers)
        return self.start_shell("--url", self.server.url(path), *args, **kwargs)
