#!/usr/bin/env python3
"""Close and start again at once: how many starts open a window, and when.

One shell runs a page; the window is closed as the close button does, and a new start on the
same profile follows at once (or, with --wait-gone, once the window has left the screen). Each
round counts as opened when the new start's own page reports; a start that ends without one
is printed with its exit code and its line on standard error, and a fresh copy is started to
go on from. Pages: "idle" reports and rests; "busy" then keeps its web process in a script
for good, so that its engine processes do not end by themselves; "asked" is an app-origin page
that holds its window's close with the page API and lets it go when asked. Prints figures;
asserts nothing.

    ZUNELO_BIN_DIR=build/debug/bin python3 bench/restart.py [--rounds N]
        [--pages idle,busy,asked] [--no-bus] [--wait-gone]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

import harness  # noqa: E402

PAGES = {
    "idle": "<script>report({ready: ROUND})</script>",
    "busy": "<script>report({ready: ROUND}).finally(() => setTimeout(() => { for (;;); }))"
            "</script>",
    "asked": "<script>addEventListener('load', async () => {"
             " await window.__ZUNELO__.window.getCurrentWindow().onCloseRequested(() => {});"
             " report({ready: ROUND}); });</script>",
}
# Pages served at the app origin (only there may a page listen to its window's events).
APP_ORIGIN = {"asked"}
# Long enough for any start that waits for a profile to come free (the product waits 15 s).
OPEN_TIMEOUT = 40


class Rounds:
    def __init__(self, env, page, options):
        self.env = env
        self.server = env["server"]
        self.page = PAGES[page]
        self.app_origin = page in APP_ORIGIN
        self.options = options
        self.served = 0
        self.home = tempfile.mkdtemp(prefix="zunelo-restart-")
        self.shells = []
        self.env_extra = None
        if options.no_bus:
            self.env_extra = {"DBUS_SESSION_BUS_ADDRESS":
                              "unix:path=" + os.path.join(self.home, "no-bus")}

    def start(self):
        """A new start on the next page: the shell and its round."""
        self.served += 1
        name = f"round-{self.served}.html"
        html = ("<!doctype html><meta charset=utf-8>" + harness.report_script(self.server)
                + self.page.replace("ROUND", str(self.served)))
        if self.app_origin:
            app_dir = os.path.join(self.home, "app")
            os.makedirs(app_dir, exist_ok=True)
            with open(os.path.join(app_dir, name), "w", encoding="utf-8") as f:
                f.write(html)
            args = ["--url", name, "--app-dir", app_dir]
        else:
            self.server.page("/" + name, html)
            args = ["--url", self.server.url("/" + name)]
        shell = harness.Shell(self.env["display"], self.env["bus"], self.home, args,
                              env_extra=self.env_extra)
        self.shells.append(shell)
        return shell, self.served

    def opened(self, shell, n, timeout=OPEN_TIMEOUT):
        """Seconds until round n's page reported, or None once the start ended without."""
        started = time.monotonic()
        while time.monotonic() - started < timeout:
            with self.server.reports_changed:
                if any(r.get("ready") == n for r in self.server.reports):
                    return time.monotonic() - started
            if not shell.running():
                return None
            time.sleep(0.02)
        return None

    def run(self):
        shell, n = self.start()
        if self.opened(shell, n) is None:
            sys.exit("the first start opened no window")
        window = shell.window()
        outcomes = []
        for _ in range(self.options.rounds):
            shell.close_window(window)
            clicked = time.monotonic()
            if self.options.wait_gone:
                harness.wait_for(lambda s=shell: not s.windows(), 30, "the window to go")
            new, n = self.start()
            seconds = self.opened(new, n)
            if seconds is not None:
                outcomes.append(("window", time.monotonic() - clicked))
            else:
                new.wait_exit(30)
                outcomes.append(("none", f"exit {new.proc.returncode}: {new.own_stderr()!r}"))
            shell.wait_exit(60)
            if seconds is None:
                new, n = self.start()
                if self.opened(new, n) is None:
                    sys.exit("a start on a free profile opened no window")
            shell, window = new, new.window()
        shell.close_window(window)
        shell.wait_exit(60)
        return outcomes

    def close(self):
        for shell in self.shells:
            shell.kill()
        shutil.rmtree(self.home, True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=10, help="restarts per page")
    parser.add_argument("--pages", default=",".join(PAGES), help="of: " + ", ".join(PAGES))
    parser.add_argument("--no-bus", action="store_true", help="start without a session bus")
    parser.add_argument("--wait-gone", action="store_true",
                        help="start once the window has left the screen")
    options = parser.parse_args()
    if not os.path.exists(harness.TEST_SHELL):
        sys.exit(f"missing {harness.TEST_SHELL}")
    env = dict(display=harness.VirtualDisplay(), bus=harness.SessionBus(),
               server=harness.PageServer())
    try:
        for page in options.pages.split(","):
            env["server"].clear_reports()
            rounds = Rounds(env, page, options)
            try:
                outcomes = rounds.run()
            finally:
                rounds.close()
            times = [value for kind, value in outcomes if kind == "window"]
            print(f"\n{page} page: {len(times)} of {len(outcomes)} starts opened a window")
            if times:
                print(f"  click on close to the new page: median {statistics.median(times):.1f} s,"
                      f" {min(times):.1f} s to {max(times):.1f} s")
            for kind, value in outcomes:
                if kind == "none":
                    print(f"  opened nothing: {value}")
    finally:
        env["server"].close()
        env["bus"].close()
        env["display"].close()


if __name__ == "__main__":
    main()
