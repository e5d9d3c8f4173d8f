"""The main window and its web view in the real engine."""

import os
import re
import shutil
import subprocess
import unittest

from harness import (MAIN_TITLE, EngineCase, PageServer, also_on_wayland, report_script, run,
                     wait_for)

LOADED = "<script>addEventListener('load', () => report({loaded: location.href}))</script>"


class CreatedWindows:
    """The windows made on the root of an X display while it watches, as the X server tells
    them (xev's CreateNotify events), not as the window manager lists them: a window whose
    program ends at once may be gone before the window manager gets to it."""

    CREATED = re.compile(r"CreateNotify event,.*\n\s*parent \w+, window \w+, \(-?\d+,-?\d+\), "
                         r"width (\d+), height (\d+)")

    def __init__(self, display, folder):
        self.env = display.env
        self.path = os.path.join(folder, "created-windows.txt")
        with open(self.path, "w") as out:
            self.proc = subprocess.Popen(
                ["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
                env=self.env, stdout=out, stderr=subprocess.DEVNULL)
        self.settle()

    def settle(self):
        """Returns once xev has written every event the server sent before now: a root property
        set now (again until xev reports it: it may not be listening yet) comes after them."""
        atom = f"_ZUNELO_TEST_MARK_{os.urandom(4).hex()}"

        def reported():
            run(["xprop", "-root", "-f", atom, "8s", "-set", atom, "x"], self.env)
            with open(self.path) as f:
                return f"({atom})" in f.read()
        wait_for(reported, what="xev to report a root property")

    def sizes(self):
        """(width, height) of each window made so far, in order."""
        self.settle()
        with open(self.path) as f:
            return [(int(w), int(h)) for w, h in self.CREATED.findall(f.read())]

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


class EngineTest(EngineCase):
    def start_loaded(self, body=""):
        shell = self.open_page("/page", LOADED + body)
        self.server.report(match=lambda r: "loaded" in r)
        return shell, shell.window()

    def test_opens_centred_with_client_area_1024x768(self):
        shell, window = self.start_loaded()
        x, y, width, height = shell.geometry(window)
        self.assertEqual((width, height), (1024, 768))
        left, right, top, bottom = wait_for(lambda: shell.frame_extents(window), what="frame")
        outer_x, outer_y = x - left, y - top
        outer_w, outer_h = width + left + right, height + top + bottom
        # The whole screen is the work area here (no panels).
        self.assertLessEqual(abs((outer_x + outer_w / 2) - 800), 1)
        self.assertLessEqual(abs((outer_y + outer_h / 2) - 500), 1)

    @also_on_wayland
    def test_the_loop_thread_never_waits_for_the_engine_at_start(self):
        # The engine's first draw and the web process's first load could wait for each other
        # on the loop thread for half a second, at about one start in four: a few starts each
        # with the loop probe, and none may stall the loop that long.
        for start in range(8):
            with self.subTest(start=start):
                probe = os.path.join(self.home, f"loop-probe-{start}")
                path = f"/start-{start}"
                shell = self.open_page(path, LOADED, "--loop-probe", probe)
                self.server.report(match=lambda r, p=path: r.get("loaded", "").endswith(p))
                # Ended as the session ends it, which needs no window tool.
                shell.proc.terminate()
                self.assertEqual(shell.wait_exit(60), 0)
                with open(probe, encoding="utf-8") if os.path.exists(probe) else open(os.devnull) as f:
                    stalls = [int(line.split()[1]) for line in f if line.strip()]
                self.assertLess(max(stalls, default=0), 300, stalls)

    def test_resizing_stops_at_minimum_and_has_no_maximum(self):
        shell, window = self.start_loaded()
        env = self.display.env
        run(["xdotool", "windowsize", str(window), "300", "300"], env)
        run(["xdotool", "windowsize", str(window), "1300", "900"], env)
        wait_for(lambda: shell.geometry(window)[2:] == (1300, 900), what="the larger size")
        run(["xdotool", "windowsize", str(window), "300", "300"], env)
        size = wait_for(lambda: shell.geometry(window)[2:] != (1300, 900) and
                        shell.geometry(window)[2:], what="the shrink")
        self.assertEqual(size, (444, 768))

    def test_maximize_is_not_offered(self):
        shell, window = self.start_loaded()
        actions = wait_for(lambda: "ACTION" in shell.prop(window, "_NET_WM_ALLOWED_ACTIONS") and
                           shell.prop(window, "_NET_WM_ALLOWED_ACTIONS"), what="allowed actions")
        self.assertNotIn("MAXIMIZE", actions)
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertIn("_NET_WM_ACTION_MINIMIZE", actions)
        self.assertIn("_NET_WM_ACTION_RESIZE", actions)

    def test_title_stays_when_the_page_changes_its_title(self):
        shell, window = self.start_loaded(
            "<script>addEventListener('load', () => { document.title = 'Pedidos (3)';"
            " setTimeout(() => report({title: document.title}), 0); })</script>")
        self.assertEqual(self.server.report(match=lambda r: "title" in r)["title"], "Pedidos (3)")
        self.assertEqual(shell.window_name(window), MAIN_TITLE)

    @also_on_wayland
    def test_new_window_requests_open_nothing(self):
        self.server.page("/popup", "popup")
        shell, window = self.start_loaded(
            "<a id=blank target=_blank href=/popup>x</a><script>"
            "addEventListener('load', async () => {"
            " const opened = window.open('/popup');"
            " document.getElementById('blank').click();"
            " await fetch('/after');"
            " report({opened: opened === null, href: location.href}); })</script>")
        self.server.routes["/after"] = (200, [], "")
        result = self.server.report(match=lambda r: "opened" in r)
        self.assertTrue(result["href"].endswith("/page"))
        self.assertEqual(self.server.hits("/popup"), [])
        self.assertEqual(len(shell.windows()), 1)

    def test_navigation_to_another_origin_stays_in_the_window(self):
        other = PageServer()
        self.addCleanup(other.close)
        other.page("/elsewhere", report_script(self.server) +
                   "<script>report({arrived: location.href})</script>")
        target = other.url("/elsewhere")
        shell = self.open_page("/start", "<script>addEventListener('load', () => "
                               f"location.href = {target!r})</script>")
        report = self.server.report(match=lambda r: "arrived" in r)
        self.assertEqual(report["arrived"], target)
        self.assertEqual(len(shell.windows()), 1)
        self.assertTrue(shell.running())

    def test_cookies_persist_between_runs_and_a_deleted_profile_starts_fresh(self):
        self.server.routes["/login"] = (
            200, [("Content-Type", "text/html"),
                  ("Set-Cookie", "sessao=abc123; Max-Age=86400; Path=/")],
            report_script(self.server) + "<script>report({cookie: document.cookie})</script>")
        shell = self.start_shell("--url", self.server.url("/login"))
        self.assertEqual(self.server.report()["cookie"], "sessao=abc123")
        window = shell.window()
        shell.close_window(window)
        self.assertEqual(shell.wait_exit(), 0)

        self.server.page("/panel", report_script(self.server) +
                         "<script>report({cookie: document.cookie})</script>")
        shell = self.start_shell("--url", self.server.url("/panel"))
        self.assertEqual(self.server.report()["cookie"], "sessao=abc123")
        shell.close_window(shell.window())
        self.assertEqual(shell.wait_exit(), 0)

        data = os.path.join(self.home, "data", "com.varten.app")
        self.assertTrue(os.path.isdir(data))
        shutil.rmtree(data)
        shell = self.start_shell("--url", self.server.url("/panel"))
        self.assertEqual(self.server.report()["cookie"], "")
        self.assertTrue(os.path.isdir(data))

    def test_closing_the_window_exits_with_zero_and_writes_nothing(self):
        shell, window = self.start_loaded()
        shell.close_window(window)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertEqual(shell.own_stderr(), "")

    def test_a_page_asking_to_close_its_window_is_ignored_and_keeps_working(self):
        # The engine lets a page close a window whose history holds one entry, and a frame of
        # any origin may ask for its top. No script opened our window: the request is ignored,
        # as browsers ignore it, and the page goes on (F5 reloads it, keys reach it).
        other = PageServer()
        self.addCleanup(other.close)
        # After the request, one call to the host: the engine has handed the request on by the
        # time the answer is back.
        closed = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + "<script>"
                  "async function closed(how) {"
                  "  await window.__ZUNELO_BRIDGE__.invoke('plugin:app|version').catch(() => {});"
                  "  report({closed: how, token}); }"
                  "const token = Math.random().toString(36).slice(2);"
                  "addEventListener('keydown', (e) => report({key: e.key, token}));</script>")
        other.page("/frame", "<script>addEventListener('load', () => {"
                   " top.close(); parent.postMessage('asked', '*'); })</script>")
        self.server.page("/first", closed + "<script>"
                         "addEventListener('load', () => { window.close(); closed('self'); })"
                         "</script>")
        self.server.page("/replaced", "<script>location.replace('/first')</script>")
        self.server.page("/framed", closed + "<script>"
                         "addEventListener('message', () => closed('frame'))</script>"
                         f"<iframe src={other.url('/frame')!r}></iframe>")
        rows = [("the first page", "/first", "self"),
                ("after location.replace", "/replaced", "self"),
                ("a frame of another origin, for its top", "/framed", "frame")]
        for name, path, how in rows:
            with self.subTest(name):
                shell = self.start_shell("--url", self.server.url(path))
                first = self.server.report(match=lambda r: r.get("closed") == how)
                window = shell.window()
                shell.keys(window, "F5")
                again = self.server.report(match=lambda r: r.get("closed") == how)
                self.assertNotEqual(again["token"], first["token"])
                shell.keys(window, "x")
                self.assertEqual(
                    self.server.report(match=lambda r: r.get("key") == "x")["token"],
                    again["token"])
                self.assertEqual(shell.windows(), [window])
                shell.close_window(window)
                self.assertEqual(shell.wait_exit(), 0)
                self.server.clear_reports()

    def test_uncreatable_data_folder_ends_with_101_and_a_report(self):
        blocker = os.path.join(self.home, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        created = CreatedWindows(self.display, self.home)
        self.addCleanup(created.close)
        shell = self.start_shell("--url", self.server.url("/page"),
                                 env_extra={"XDG_DATA_HOME": blocker})
        self.assertEqual(shell.wait_exit(), 101)
        self.assertIn("Failed to setup app: failed to create the data folder", shell.stderr())
        # The profile is looked at before any window is made, so none was ever shown: nothing
        # larger than GDK's own hidden helpers (a 10 x 10 group leader, 1 x 1 ones) was made.
        self.assertEqual([size for size in created.sizes() if max(size) > 10], [])

    def test_without_the_engine_the_dialog_shows_and_escape_ends_with_101(self):
        shell = self.start_shell_without_engine()
        dialog = shell.window("Error")
        self.display.screenshot("engine-missing-dialog.png")
        # One dialog, and no main window behind it.
        self.assertEqual(shell.windows("Error"), [dialog])
        self.assertEqual(shell.windows(), [])
        run(["xdotool", "windowfocus", "--sync", str(dialog)], self.display.env, check=False)
        run(["xdotool", "key", "--window", str(dialog), "Escape"], self.display.env, check=False)
        self.assertEqual(shell.wait_exit(), 101)
        self.assertIn("Failed to setup app: Could not find the webview runtime, make sure it is "
                      "installed", shell.stderr())
        # The loader's own reason names the engine's library.
        reason = shell.stderr().split("(the engine backend did not load: ", 1)[1]
        self.assertIn("libwebkit2gtk-4.1.so.0", reason)


if __name__ == "__main__":
    unittest.main()
