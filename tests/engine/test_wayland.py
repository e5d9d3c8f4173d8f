"""The shell under a headless Wayland compositor (sway), with no X server involved: what the
desktop knows the window by, its size, and a title bar drawn by GTK that offers no maximize.

The bridge, the app origin and the rest run here too: the tests marked also_on_wayland in the
other files run a second time under the same compositor.
"""

import os
import unittest

import a11y
from harness import MAIN_TITLE, EngineCase, wait_for

SIZE = ("<script>const size = () => report({width: innerWidth, height: innerHeight});"
        "addEventListener('load', size); addEventListener('resize', size)</script>")


class EngineTest(EngineCase):
    wayland = True

    def start(self, **kwargs):
        shell = self.open_page("/page", SIZE, **kwargs)
        first = self.server.report()
        view = wait_for(lambda: next((v for v in self.display.views() if v["pid"] == shell.proc.pid),
                                     None), what="the window at the compositor")
        return shell, view, (first["width"], first["height"])

    def test_the_window_has_its_application_id_title_and_client_area(self):
        shell, view, size = self.start()
        self.assertEqual(view["app_id"], "com.varten.app")
        self.assertEqual(view["name"], MAIN_TITLE)
        self.assertEqual(size, (1024, 768))
        self.display.screenshot("wayland-main-window.png")
        self.assertEqual(shell.own_stderr(), "")

    def test_resizing_stops_at_the_minimum(self):
        shell, view, _ = self.start()
        self.display.swaymsg(f"[con_id={view['id']}] resize set 300 300")
        size = self.server.report()
        self.assertEqual((size["width"], size["height"]), (444, 768))

    def test_a_maximize_the_desktop_did_is_undone_back_to_the_size_before(self):
        # sway tells a window it tiles that it is maximized; floated again, sway would give it
        # its first size back, as GNOME gives a size of its own after its maximize is undone.
        shell, view, _ = self.start()
        self.display.swaymsg(f"[con_id={view['id']}] resize set 900 700")
        self.server.report(match=lambda r: (r["width"], r["height"]) == (900, 768))
        self.display.swaymsg(f"[con_id={view['id']}] floating disable")
        self.server.report(match=lambda r: r["width"] > 1024)
        self.server.clear_reports()
        self.display.swaymsg(f"[con_id={view['id']}] floating enable")
        self.server.report(match=lambda r: (r["width"], r["height"]) == (900, 768))
        wait_for(lambda: self.display.geometry(view["id"])[2] == 900, what="sway's view at 900")

    def test_the_title_bar_offers_no_maximize_when_the_desktop_layout_lists_it(self):
        # The desktop's button layout, as GTK reads it on Wayland: GSettings, here from a file.
        settings = os.path.join(self.home, "config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
            f.write("[org/gnome/desktop/wm/preferences]\n"
                    "button-layout='menu:minimize,maximize,close'\n")
        shell, _, _ = self.start(env_extra={**a11y.BRIDGE_ON, "GSETTINGS_BACKEND": "keyfile"})
        buttons = wait_for(lambda: "Close" in a11y.showing(shell, "push button") and
                           a11y.showing(shell, "push button"), what="the title bar's buttons")
        self.assertIn("Minimize", buttons)
        self.assertNotIn("Maximize", buttons)

    def test_ctrl_p_opens_the_print_dialog_over_the_window(self):
        shell, view, _ = self.start()
        shell.keys(view["id"], "ctrl+p")
        shell.window("Print")
        self.display.screenshot("wayland-print-dialog.png")
        self.assertTrue(shell.running())

    def test_without_the_engine_the_dialog_shows_and_closing_it_ends_with_101(self):
        # Closed as its close button does: keys typed through the headless compositor's virtual
        # keyboard reach the main window but not GTK's dialogs.
        shell = self.start_shell_without_engine()
        dialog = shell.window("Error")
        self.display.screenshot("wayland-engine-missing-dialog.png")
        shell.close_window(dialog)
        self.assertEqual(shell.wait_exit(), 101)
        self.assertIn("Could not find the webview runtime", shell.stderr())

    def test_a_second_start_hands_over_and_ends_with_zero(self):
        first, _, _ = self.start()
        second = self.start_shell("--url", self.server.url("/page"))
        self.assertEqual(second.wait_exit(60), 0)
        self.assertTrue(first.running())
        self.assertEqual(len(first.windows()), 1)


if __name__ == "__main__":
    unittest.main()
