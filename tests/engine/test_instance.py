"""One Zunelo per profile: a second start brings the running copy's window to the front and
ends with 0; a start right after a close opens a window of its own; a profile held by a process
that does not answer, or one that cannot be locked, opens nothing and says why."""

import fcntl
import os
import subprocess
import tempfile
import unittest

from harness import MAIN_TITLE, EngineCase, also_on_wayland, report_script, run, wait_for

DATA_FOLDER = "com.varten.app"
HANDED_OVER = "Zunelo is already running: its window was brought to the front"
# How long the test starts wait for a profile in use (the product waits 15 s).
PROFILE_WAIT = ["--profile-wait", "2000"]


# Pages the restart loop runs: an idle one, and one whose page keeps its process busy for good
# once it has reported, so that the engine's processes do not end by themselves.
IDLE = "<script>report({ready: ROUND})</script>"
BUSY = "<script>report({ready: ROUND}).finally(() => setTimeout(() => { for (;;); }))</script>"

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

    def no_bus(self):
        return {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.home, "no-bus")}

    def test_a_start_right_after_a_close_opens_a_window_every_time(self):
        # The closing copy keeps its profile until its engine's processes have ended (a busy
        # page's do not end by themselves). A start meanwhile hears from it that it is ending,
        # or finds no one to ask, and waits for the profile: it never ends on the word of a
        # copy whose window is gone. Each start follows the click on close at once; the copy
        # it follows ran the page of the round before. Rounds: the start's page, and whether it
        # has a session bus.
        rounds = [(IDLE, True), (BUSY, True), (IDLE, True), (BUSY, False), (IDLE, False),
                  (IDLE, True), (BUSY, True), (IDLE, False), (BUSY, True), (IDLE, True),
                  (IDLE, True)]
        shell, window = None, None
        for served, (page, bus) in enumerate(rounds, 1):
            path = f"/round-{served}"
            self.server.page(path, "<!doctype html><meta charset=utf-8>"
                             + report_script(self.server) + page.replace("ROUND", str(served)))
            if shell:
                shell.close_window(window)
            new = self.start_shell("--url", self.server.url(path),
                                   env_extra=None if bus else self.no_bus())
            report = self.server.report(
                match=lambda r, n=served: r.get("ready") == n or "failed" in r)
            self.assertEqual(report, {"ready": served}, f"round {served}")
            if shell:
                self.assertEqual(shell.wait_exit(60), 0)
                self.assertEqual(shell.own_stderr(), "")
            shell, window = new, new.window()
        shell.close_window(window)
        self.assertEqual(shell.wait_exit(60), 0)

    def test_a_profile_held_by_a_process_that_does_not_answer_opens_nothing_and_says_so(self):
        # A copy without a session bus (also one on a folder in the lock file's place, which is
        # locked as the file is, with no bus for either start), a process that is no copy of
        # ours, a lock that cannot be taken: nothing opens on the profile, and the start tells
        # the user so in a dialog and ends with 101 once it is closed. Rows: what holds the
        # profile, the second start's environment, its line on standard error.
        profile = os.path.join(self.home, "data", DATA_FOLDER)
        lock = os.path.join(profile, "zunelo.lock")
        in_use = f"Zunelo is already running with the profile in {profile} and did not answer"
        no_lock = f"Zunelo cannot lock its profile: {lock}: No such file or directory"

        def copy_without_bus():
            first, _ = self.start_first(env_extra=self.no_bus())
            return first.kill

        def lock_folder():
            os.makedirs(lock)
            return lambda: os.rmdir(lock)

        def copy_without_bus_on_a_folder():
            remove = lock_folder()
            stop = copy_without_bus()
            return lambda: (stop(), remove())

        def other_process():
            # This test's own process, locking as the program does (flock).
            os.makedirs(profile, exist_ok=True)
            held = open(lock, "a")
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return held.close

        def dangling_link():
            os.symlink(os.path.join(self.home, "gone", "zunelo.lock"), lock)
            return lambda: os.remove(lock)

        rows = [("a copy without a session bus", copy_without_bus, None, in_use),
                ("the same, on a folder in the lock file's place", copy_without_bus_on_a_folder,
                 self.no_bus(), in_use),
                ("another process", other_process, None, in_use),
                ("a link to nowhere in the lock file's place", dangling_link, None, no_lock)]
        self.serve_second()
        for name, hold, env, note in rows:
            with self.subTest(name):
                if os.path.isfile(lock):
                    os.remove(lock)
                release = hold()
                before = self.display.windows(MAIN_TITLE)
                second = self.start_shell("--url", self.server.url("/second"), *PROFILE_WAIT,
                                          env_extra=env)
                try:
                    second.close_window(second.window("Zunelo"))
                    self.assertEqual(second.wait_exit(60), 101)
                    # GTK may add a line about the dialog of its own.
                    self.assertEqual(second.own_stderr().splitlines()[0], note)
                    self.assertEqual(self.display.windows(MAIN_TITLE), before)
                    self.assertEqual(self.server.hits("/second"), [])
                finally:
                    second.kill()
                    release()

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
