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
            return "not built" if binary.startswith(REPO) else "not installed"
        if self.adapter == "peer" and self.argv[0].endswith("python3"):
            probe = subprocess.run([self.argv[0], "-c", "import webview"], capture_output=True)
            if probe.returncode:
                return "python3-webview not installed"
        return None


def _bin(name):
    return os.path.join(BIN_DIR, name)


# The system's interpreter: the Debian packages (python3-webview) are installed for it.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")

ZUNELO = Program("zunelo", (_bin("zunelo-test-shell"), "--stream-group", "on"), "zunelo",
                 app_origin=True)
# Start-up is measured on a loopback page, the way the merchant panel is opened.
ZUNELO_REMOTE = Program("zunelo", (_bin("zunelo-test-shell"), "--url"), "none")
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
