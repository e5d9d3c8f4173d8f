"""A real desktop notification server on a test's private session bus.

python-dbusmock's notification_daemon template owns org.freedesktop.Notifications and records
every method call; calls() reads that record through the org.freedesktop.DBus.Mock interface.
The Debian package lives in the system interpreter, which may differ from the one running the
tests, so the server and the queries run under an interpreter that can import it.
"""

import importlib.util
import json
import subprocess
import sys
import threading

from harness import wait_for

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def _python_with_dbusmock():
    if importlib.util.find_spec("dbusmock") and importlib.util.find_spec("dbus"):
        return sys.executable
    return "/usr/bin/python3"


PYTHON = _python_with_dbusmock()

# Prints the mock's call log as JSON: [[method, [args...]], ...]. D-Bus booleans are ints in
# dbus-python, so they are converted before anything else.
_QUERY = r"""
import json, sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object(sys.argv[2], sys.argv[3]), "org.freedesktop.DBus.Mock")
def plain(v):
    if isinstance(v, dbus.Boolean): return bool(v)
    if isinstance(v, dict): return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)): return [plain(x) for x in v]
    if isinstance(v, str): return str(v)
    if isinstance(v, int): return int(v)
    if isinstance(v, float): return float(v)
    return repr(v)
print(json.dumps([[str(m), plain(a)] for _, m, a in mock.GetCalls()]))
"""

NOTIFY_FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
                 "expire_timeout")

# Emits one of the server's signals through the mock: argv[4] is the name, argv[5] the
# signature, argv[6] the arguments as JSON.
_EMIT = r"""
import json, sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object(sys.argv[2], sys.argv[3]), "org.freedesktop.DBus.Mock")
kinds = {"u": dbus.UInt32, "s": dbus.String}
args = [kinds[kind](value) for kind, value in zip(sys.argv[5], json.loads(sys.argv[6]))]
mock.EmitSignal(sys.argv[2], sys.argv[4], sys.argv[5], args)
"""

# Why a notification closed, as NotificationClosed says it.
EXPIRED, DISMISSED, CLOSED_BY_CALL = 1, 2, 3


class NotificationServer:
    """dbusmock's notification daemon on the bus at `address`; stop() ends it, start() starts
    it again (a new process: a new owner of the name, with a new record of calls)."""

    def __init__(self, address, capabilities=None):
        self.address = address
        self.capabilities = capabilities
        self.log_lock = threading.Lock()
        self.proc = None
        self.start()

    def start(self, capabilities=None):
        """Starts the server, with `capabilities` in place of the last ones if given."""
        if capabilities is not None:
            self.capabilities = capabilities
        params = ({} if self.capabilities is None
                  else {"capabilities": " ".join(self.capabilities)})
        env = {"DBUS_SESSION_BUS_ADDRESS": self.address, "PATH": "/usr/bin:/bin"}
        self.proc = subprocess.Popen(
            [PYTHON, "-m", "dbusmock", "--template", "notification_daemon", "-p",
             json.dumps(params)], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # The mock logs each call to stdout with a millisecond wall-clock stamp.
        with self.log_lock:
            self.log = []
        self.reader = threading.Thread(target=self._read_log, args=(self.proc,), daemon=True)
        self.reader.start()
        wait_for(lambda: self.calls() is not None, 30, "the notification server on the bus")

    def _read_log(self, proc):
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            stamp, _, text = line.partition(" ")
            try:
                when = float(stamp)
            except ValueError:
                continue
            with self.log_lock:
                self.log.append((when, text))

    def logged(self):
        """(wall-clock seconds, 'Method args...') of every call so far."""
        with self.log_lock:
            return list(self.log)

    def calls(self):
        """Every recorded call as [method, args], or None when the server does not answer."""
        done = subprocess.run([PYTHON, "-c", _QUERY, self.address, NAME, PATH],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            return None
        return json.loads(done.stdout)

    def notifications(self):
        """The Notify calls so far, each as a dict of the named arguments."""
        return [dict(zip(NOTIFY_FIELDS, args)) for method, args in self.calls() or []
                if method == "Notify"]

    def wait_notifications(self, count, timeout=60, match=None):
        """Waits until at least `count` Notify calls (for which match holds) have arrived."""
        def enough():
            found = [n for n in self.notifications() if match is None or match(n)]
            return found if len(found) >= count else None
        return wait_for(enough, timeout, f"{count} notification(s) at the server", interval=0.2)

    def wait_calls(self, method, count=1, timeout=60):
        """The arguments of the first `count` calls of `method`, once there are that many."""
        def enough():
            found = [args for name, args in self.calls() or [] if name == method]
            return found[:count] if len(found) >= count else None
        return wait_for(enough, timeout, f"{count} {method} call(s) at the server", interval=0.2)

    def emit(self, signal, signature, *args):
        """Emits the server's `signal` (an int for each u, a str for each s of `signature`)."""
        subprocess.run([PYTHON, "-c", _EMIT, self.address, NAME, PATH, signal, signature,
                        json.dumps(args)], check=True, capture_output=True, timeout=60)

    def click(self, notification_id, action="default"):
        """The user activates the notification (`action`: the key of the action chosen)."""
        self.emit("ActionInvoked", "us", notification_id, action)

    def dismiss(self, notification_id, reason=DISMISSED):
        """The notification goes, for `reason`."""
        self.emit("NotificationClosed", "uu", notification_id, reason)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.reader.join(10)
        self.proc.stdout.close()


def start_server(case, **kwargs):
    """Starts a server on the case's bus, stopped when the case ends."""
    server = NotificationServer(case.bus.address, **kwargs)
    case.addCleanup(server.stop)
    return server



# Owns the name and takes every call without ever answering it; prints each method's name. With
# argv[4], GetCapabilities is answered with its capabilities (space-separated): only Notify
# then goes unanswered.
_SILENT = r"""
import sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
NAME = sys.argv[2]
held = []
class Silent(dbus.service.Object):
    @dbus.service.method(NAME, in_signature="", out_signature="as",
                         async_callbacks=("ok", "err"))
    def GetCapabilities(self, ok, err):
        print("GetCapabilities", flush=True)
        if len(sys.argv) > 4: ok(sys.argv[4].split())
        else: held.append(ok)
    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("ok", "err"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, ok, err):
        held.append(ok); print("Notify", flush=True)
name = dbus.service.BusName(NAME, bus)
Silent(bus, sys.argv[3])
print("ready", flush=True)
GLib.MainLoop().run()
"""


class SilentServer:
    """A notification server that never answers (but GetCapabilities, when `capabilities` are
    given); methods() lists the calls it took."""

    def __init__(self, address, capabilities=None):
        told = [] if capabilities is None else [" ".join(capabilities)]
        self.proc = subprocess.Popen([PYTHON, "-c", _SILENT, address, NAME, PATH, *told],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_for(lambda: "ready" in self.methods(), 30, "the silent server on the bus")

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def methods(self):
        with self.lock:
            return list(self.lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.reader.join(10)
        self.proc.stdout.close()


def start_silent_server(case, **kwargs):
    server = SilentServer(case.bus.address, **kwargs)
    case.addCleanup(server.stop)
    return server
