"""The programs the benchmarks run side by side: the shell, our own bare WebKitGTK programs
(the engine's limits) and the peers (other desktop web shells that run here).

Each program opens one 1024x768 window on a URL with a fresh profile (the driver gives every
run its own HOME and XDG folders) and answers the page's window.__bench calls, through the
adapter of bench/pages/adapters.js or, for a peer, its own.
"""

import dataclasses
import os
import shutil
import subprocess

from common import BIN_DIR, REPO

PYWEBVIEW_PEER = os.path.join(REPO, "bench", "peers", "pywebview_peer.py")
QT_PEER = os.path.join(REPO, "build", "peers", "qt-peer")


@dataclasses.dataclass(frozen=True)
class Program:
    name: str  # as the tables print it
    argv: tuple  # the command; the page's URL (or, at the app origin, its file name) follows
    adapter: str  # window.__bench comes from this adapter (see bench/pages/adapters.js)
    app_origin: bool = False  # the page is served from --app-dir at the shell's app origin
    env: tuple = ()  # extra environment, as (name, value) pairs

    def command(self, page, app_dir=None):
        """page: a URL, a file name at the app origin, or a tuple of arguments."""
        if self.app_origin:
            return [*self.argv, "--app-dir", app_dir, "--url", page]
        return [*self.argv, *(page if isinstance(page, tuple) else (page,))]

    def missing(self):
        """Why the program cannot run here, or None."""
        binary = self.argv[-1] if self.argv[0].endswith("python3") else self.argv[0]
        if not os.path.exists(binary):
            if BEFORE_DIR and binary.startswith(BEFORE_DIR + os.sep):
                return "not in BENCH_BEFORE"
            return "not built" if binary.startswith(REPO) else "not installed"
        if CALL_PATH in self.argv and not _knows_call_path(binary):
            return f"this build has no {CALL_PATH}"
        if self.adapter == "peer" and self.argv[0].endswith("python3"):
            probe = subprocess.run([self.argv[0], "-c", "import webview"], capture_output=True)
            if probe.returncode:
                return "python3-webview not installed"
        return None


def _bin(name):
    return os.path.join(BIN_DIR, name)


CALL_PATH = "--call-path"
_known = {}


def _knows_call_path(binary):
    """Whether the test shell takes --call-path (a build older than the direct channel does
    not, and would refuse to start)."""
    if binary not in _known:
        with open(binary, "rb") as f:
            _known[binary] = CALL_PATH.encode() in f.read()
    return _known[binary]


# BENCH_BEFORE=DIR: the bin folder of an older release build, whose test shell runs beside
# this one as "zunelo before", with its own defaults and no --call-path.
BEFORE_DIR = os.environ.get("BENCH_BEFORE", "")
BEFORE_DIR = os.path.abspath(BEFORE_DIR) if BEFORE_DIR else ""


def before(program):
    """The program as the build in BENCH_BEFORE, or None when that is not set."""
    if not BEFORE_DIR:
        return None
    binary = os.path.join(BEFORE_DIR, os.path.basename(program.argv[0]))
    return dataclasses.replace(program, name=program.name + " before",
                               argv=(binary, *program.argv[1:]))


# The system's interpreter: the Debian packages (python3-webview) are installed for it.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")

# The product: calls take the direct channel first, the test shell's default.
ZUNELO = Program("zunelo", (_bin("zunelo-test-shell"), "--stream-group", "on"), "zunelo",
                 app_origin=True)
# The fallbacks, forced: the channel refused (calls go by fetch to ipc://), and the ipc scheme
# failing too (calls go over the message channel, as on a page whose CSP forbids ipc:).
ZUNELO_FETCH = dataclasses.replace(ZUNELO, name="zunelo fetch",
                                   argv=(*ZUNELO.argv, CALL_PATH, "fetch"))
ZUNELO_MESSAGE = dataclasses.replace(ZUNELO, name="zunelo message",
                                     argv=(*ZUNELO.argv, CALL_PATH, "message"))
ZUNELO_BEFORE = before(ZUNELO)
# Start-up is measured on a loopback page, the way the merchant panel is opened.
ZUNELO_REMOTE = Program("zunelo", (_bin("zunelo-test-shell"), "--url"), "none")
ZUNELO_REMOTE_FETCH = dataclasses.replace(
    ZUNELO_REMOTE, name="zunelo fetch", argv=(ZUNELO_REMOTE.argv[0], CALL_PATH, "fetch", "--url"))
ZUNELO_REMOTE_BEFORE = before(ZUNELO_REMOTE)
BARE_WINDOW = Program("bare-window", (_bin("bare-window"),), "none")
BARE_SCHEME = Program("bare-echo", (_bin("bare-echo"),), "bare-scheme")
BARE_REPLY = Program("bare-echo reply", (_bin("bare-echo"),), "bare-reply")
BARE_MESSAGE = Program("bare-echo message", (_bin("bare-echo"),), "bare-message")
# Not the product: a prototype of calls over a channel of the extension's own, beside the
# engine's paths (see "A direct path" in bench/README.md).
BARE_DIRECT = Program("bare-direct", (_bin("bare-direct"),), "bare-direct")
BARE_SCHEME_SERVER = Program("bare-scheme-server", (_bin("bare-scheme-server"),), "none")
PYWEBVIEW = Program("pywebview", (PYTHON, PYWEBVIEW_PEER), "peer")
# It sets its own defaults for Xvfb (xcb, no GPU) and for root (no Chromium sandbox).
QT = Program("qt-webengine", (QT_PEER,), "peer")
PEERS = (PYWEBVIEW, QT)


def shell_paths(blocked):
    """(row, program, CSP, direct channel?) of the shell on each of its paths, then of the
    build in BENCH_BEFORE on its fetch and message paths; `blocked` is a CSP that forbids a
    fetch to ipc://, which sends a build without the direct channel to the message channel."""
    if ZUNELO_FETCH.missing():  # a build without the direct channel
        rows = [("zunelo (ipc fetch)", ZUNELO, None, False),
                ("zunelo (message channel)", ZUNELO, blocked, False)]
    else:
        rows = [("zunelo (direct)", ZUNELO, None, True),
                ("zunelo (ipc fetch)", ZUNELO_FETCH, None, False),
                ("zunelo (message channel)", ZUNELO_MESSAGE, None, False)]
    if ZUNELO_BEFORE:
        rows += [("zunelo before (ipc fetch)", ZUNELO_BEFORE, None, False),
                 ("zunelo before (message channel)", ZUNELO_BEFORE, blocked, False)]
    return rows


def present(*programs):
    """The programs without the ones this run has not got (None: no BENCH_BEFORE)."""
    return tuple(p for p in programs if p is not None)
