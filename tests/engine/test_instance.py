"""One Zunelo per profile: a second start brings the running copy's window to the front and
ends with 0; without a session bus the profile's lock still keeps it off the profile."""

import os
import subprocess
import tempfile
import unittest

from harness import EngineCase, also_on_wayland, report_script, run, wait_for

DATA_FOLDER = "com.varten.app"
HANDED_OVER = "Zunelo is already running: its window was brought to the front"

# A window of another program, to take the focus away from the shell's.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
win = Gtk.Window(title="other-program")
win.set_default_size(300, 200)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
"""


class EngineTest(EngineCase):
    def expect(self, key, timeout=90):
        report = self.server.report(timeout=timeout, match=lambda r: key in r or "failed" in r)
        self.assertNotIn("failed", report)
        return report

    def serve_second(self):
        self.server.page("/second", "<!doctype html><meta charset=utf-8>"
                         + report_script(self.server) + "<script>report({ready: 'second'})</script>")

    def start_first(self, **kwargs):
        shell = self.open_page("/first", "<script>report({ready: 'first'})</script>", **kwargs)
        self.expect("ready")
        return shell, shell.window()

    def active_window(self):
        out = run(["xdotool", "getactivewindow"], self.display.env, check=False).strip()
        return int(out) if out.isdigit() else None

    def test_a_second_start_raises_the_running_window_and_ends_with_zero(self):
        first, window = self.start_first()
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_WINDOW], env=self.display.env)
        self.addCleanup(other.wait, 10)
        self.addCleanup(other.kill)
        other_window = wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name",
                                             "^other-program$"], self.display.env,
                                            check=False).split(), 30, "the other window")[0]
        run(["xdotool", "windowactivate", "--sync", other_window], self.display.env, check=False)
        wait_for(lambda: self.active_window() == int(other_window), 30, "the other window's focus")

        self.serve_second()
        second = self.start_shell("--url", self.server.url("/second"))
        self.assertEqual(second.wait_exit(60), 0)
        self.assertEqual(second.own_stderr(), HANDED_OVER)
        wait_for(lambda: self.active_window() == window, 30, "the first window to come forward")
        self.assertTrue(first.running())
        self.assertEqual(first.windows(), [window])
        self.assertEqual(self.server.hits("/second"), [])

        first.close_window(window)
        self.assertEqual(first.wait_exit(60), 0)
        self.assertEqual(first.own_stderr(), "")

    def test_without_a_session_bus_the_profile_lock_keeps_a_second_start_off(self):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.home, "no-bus")}
        first, window = self.start_first(env_extra=no_bus)
        self.serve_second()
        second = self.start_shell("--url", self.server.url("/second"), env_extra=no_bus)
        self.assertEqual(second.wait_exit(60), 0)
        self.assertEqual(second.own_stderr(), "Zunelo is already running with the profile in "
                         + os.path.join(self.home, "data", DATA_FOLDER))
        self.assertTrue(first.running())
        self.assertEqual(first.windows(), [window])
        self.assertEqual(self.server.hits("/second"), [])

        # Once the first copy has ended, the profile is free for the next one.
        first.close_window(window)
        self.assertEqual(first.wait_exit(60), 0)
        third = self.start_shell("--url", self.server.url("/second"), env_extra=no_bus)
        self.assertEqual(self.expect("ready")["ready"], "second")
        third.close_window(third.window())
        self.assertEqual(third.wait_exit(60), 0)

    @also_on_wayland
    def test_copies_with_profiles_of_their_own_run_side_by_side_on_one_bus(self):
        first, window = self.start_first()
        elsewhere = tempfile.mkdtemp(prefix="elsewhere-", dir=self.home)
        self.serve_second()
        second = self.start_shell("--url", self.server.url("/second"),
                                  env_extra={"XDG_DATA_HOME": elsewhere})
        self.assertEqual(self.expect("ready")["ready"], "second")
        wait_for(lambda: len(first.windows()) == 2, 30, "both windows")
        self.assertTrue(first.running() and second.running())


if __name__ == "__main__":
    unittest.main()
