"""The colour scheme pages are asked for (prefers-color-scheme), in the real engine: it follows
the desktop, as the settings portal states it (a python-dbusmock stand-in on the test's bus)
and as GTK's own settings say, also when the desktop changes while the shell runs."""

import os
import subprocess
import unittest

from harness import EngineCase, PageServer, report_script, wait_for
from portal import start_portal

# Reports the scheme at load and at every change.
PAGE = """
<script>
const query = matchMedia('(prefers-color-scheme: dark)');
addEventListener('load', () => report({dark: query.matches}));
query.addEventListener('change', () => report({dark: query.matches}));
</script>
"""

DARK_BACKGROUND = (0x2F, 0x2F, 0x2F)
LIGHT_BACKGROUND = (0xF6, 0xF6, 0xF6)


class EngineTest(EngineCase):
    def scheme(self, dark):
        """Waits for the page to report `dark` (at load or on a change)."""
        return self.server.report(match=lambda r: r.get("dark") is dark)

    def test_pages_follow_the_portals_colour_scheme_as_it_changes(self):
        portal = start_portal(self, color_scheme=1)
        self.open_page("/page", PAGE)
        self.scheme(True)
        # No preference: GTK's own settings (light here) decide.
        portal.set_color_scheme(0)
        self.scheme(False)
        portal.set_color_scheme(1)
        self.scheme(True)
        portal.set_color_scheme(2)
        self.scheme(False)

    def test_a_dark_preference_in_the_gtk_settings_holds_without_a_portal(self):
        folder = os.path.join(self.home, "config", "gtk-3.0")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=true\n")
        self.open_page("/page", PAGE)
        self.assertIs(self.server.report(match=lambda r: "dark" in r)["dark"], True)

    def test_the_window_tells_the_theme_its_pages_are_shown_in(self):
        # A dark GTK theme by name while the desktop states light: the engine reads the theme's
        # name too, and the window's theme, asked by a local page, must say what pages show.
        start_portal(self, color_scheme=2)
        folder = os.path.join(self.home, "config", "gtk-3.0")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-theme-name=Adwaita-dark\n")
        page = ("<!doctype html><meta charset=utf-8>" + report_script(self.server) + """
<script>
const query = matchMedia('(prefers-color-scheme: dark)');
const current = window.__ZUNELO__.window.getCurrentWindow();
const tell = async () => report({dark: query.matches,
  theme: await current.theme().catch((e) => 'failed: ' + e)});
addEventListener('load', tell);
query.addEventListener('change', tell);
</script>""")
        self.start_shell("--url", "page.html", "--app-dir", self.app_dir({"page.html": page}))
        report = self.server.report(match=lambda r: "dark" in r)
        self.assertEqual(report["theme"], "dark" if report["dark"] else "light")

    def test_our_page_for_an_unreachable_host_is_dark_on_a_dark_desktop(self):
        start_portal(self, color_scheme=1)
        # Held without listening: refused, and no other test's server can take the port.
        unreachable = PageServer(listening=False)
        self.addCleanup(unreachable.close)
        shell = self.start_shell("--url", unreachable.url("/login"))
        window = shell.window()

        def corner():
            out = subprocess.run(["import", "-window", str(window), "-crop", "1x1+4+4", "-depth",
                                  "8", "rgb:-"], env=self.display.env, capture_output=True,
                                 timeout=30).stdout
            return tuple(out) if len(out) == 3 else None

        wait_for(lambda: corner() == DARK_BACKGROUND, 60, "our page in dark", interval=0.3)
        self.display.screenshot("problem-page-dark.png")


if __name__ == "__main__":
    unittest.main()
