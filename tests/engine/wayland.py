"""A headless Wayland session for the engine tests: sway on its headless backend, with no X
server anywhere.

sway refuses to run as root, so a root test runs it as an unprivileged system user (created
once, on first use); the shell under test keeps running as the test's own user and reaches the
compositor through the socket's full path. sway's IPC reports each window's application id,
title and geometry. Every window floats, so that it keeps the size it asks for, as on a
desktop.
"""

import json
import os
import pwd
import shutil
import subprocess
import tempfile

USER = "zunelo-wayland"
OUTPUT = (1600, 1000)


def _ensure_user():
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        USER], check=True, capture_output=True)
        return pwd.getpwnam(USER)


class WaylandDisplay:
    def __init__(self, wait_for, artifacts, output=OUTPUT):
        self.wait_for = wait_for
        self.artifacts = artifacts
        self.dir = tempfile.mkdtemp(prefix="zunelo-wayland-")
        os.chmod(self.dir, 0o755)
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"output HEADLESS-1 resolution {output[0]}x{output[1]}\n"
                    'for_window [app_id=".*"] floating enable\n')
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        wrapper = []
        if os.geteuid() == 0:
            user = _ensure_user()
            os.chown(runtime, user.pw_uid, user.pw_gid)
            wrapper = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                       "--clear-groups"]
        self.log = open(os.path.join(self.dir, "sway.log"), "w+b")
        self.proc = subprocess.Popen([*wrapper, "sway", "--config", config], env=env,
                                     stdout=self.log, stderr=self.log, start_new_session=True)
        self.socket = os.path.join(runtime, "wayland-1")
        self.ipc = wait_for(lambda: self._ipc_socket(runtime), 20, "the compositor")
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env.update(WAYLAND_DISPLAY=self.socket, GDK_BACKEND="wayland")
        self.name = self.socket
        # The headless seat has no keyboard: a virtual one held for the whole session gives
        # every window its keyboard from the start, so that no typed key arrives before it.
        self.keyboard = subprocess.Popen(["wtype", "-s", "86400000"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: any(s.get("capabilities") for s in self.swaymsg("-t", "get_seats")),
                 10, "the keyboard")

    def _ipc_socket(self, runtime):
        if self.proc.poll() is not None:
            self.log.seek(0)
            raise RuntimeError("sway ended: " + self.log.read().decode(errors="replace")[-2000:])
        names = [n for n in os.listdir(runtime) if n.startswith("sway-ipc.")]
        if names and os.path.exists(self.socket):
            return os.path.join(runtime, names[0])
        return None

    def swaymsg(self, *args):
        out = subprocess.run(["swaymsg", "--socket", self.ipc, "--raw", *args],
                             capture_output=True, text=True, timeout=10)
        return json.loads(out.stdout) if out.stdout.strip() else None

    def views(self):
        """Every window the compositor shows: dicts with app_id, name (the title), pid,
        rect (with sway's border) and window_rect (the window's own geometry)."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree") or {})
        return found

    def screenshot(self, name):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name)
        subprocess.run(["grim", path], env=self.env, check=True, capture_output=True, timeout=30)
        return path

    def windows(self, name):
        return [v["id"] for v in self.views() if v.get("name") == name]

    def geometry(self, view_id):
        view = next(v for v in self.views() if v["id"] == view_id)
        rect, inner = view["rect"], view["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]

    def keys(self, view_id, *keys):
        """Types keys (xdotool names: "ctrl+r", "F5") into the window, focused first, through
        the compositor's virtual keyboard."""
        self.swaymsg(f"[con_id={view_id}] focus")
        self.wait_for(lambda: any(v["id"] == view_id and v.get("focused") for v in self.views()),
                      10, "the window's focus")
        for combo in keys:
            *modifiers, key = combo.split("+")
            args = [a for m in modifiers for a in ("-M", m)] + ["-k", key]
            args += [a for m in reversed(modifiers) for a in ("-m", m)]
            subprocess.run(["wtype", *args], env=self.env, check=True, capture_output=True,
                           timeout=10)

    def close_window(self, view_id):
        """Asks the window to close, as its close button does."""
        self.swaymsg(f"[con_id={view_id}] kill")

    def close(self):
        if self.keyboard.poll() is None:
            self.keyboard.kill()
            self.keyboard.wait(5)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
