"""The window on laptop screens shorter than its designed client area with its title bar:
1366 x 768 under metacity (X11), 1280 x 800 under sway (Wayland, where GTK draws the title bar).
The window with its frame stays inside the work area, so that the bottom of the page can be
reached, and follows the screen when its resolution or its panels change."""

import subprocess
import unittest

from harness import EngineCase, also_on_wayland, run, wait_for

SIZE = ("<style>html,body{margin:0;height:100%}</style><script>"
        "const size = () => report({width: innerWidth, height: innerHeight});"
        "addEventListener('load', size); addEventListener('resize', size)</script>")

# A smaller resolution each display can switch to at run time, and its work area.
SMALLER = {"x11": (1280, 720), "wayland": (1280, 600)}


def inside(rect, area):
    x, y, width, height = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + width <= ax + aw and y + height <= ay + ah


class EngineTest(EngineCase):
    x_screen = (1366, 768)
    wayland_output = (1280, 800)

    def start(self):
        shell = self.open_page("/page", SIZE)
        wait_for(lambda: self.server.reports, what="the page")  # left for the test to read
        return shell, shell.window()

    def outer(self, shell, window):
        """The window with its title bar and frame: (x, y, width, height) on the screen."""
        if self.wayland:
            return shell.geometry(window)  # the window's own geometry, GTK's title bar included
        x, y, width, height = shell.geometry(window)
        extents = shell.frame_extents(window)
        if not extents:
            return None
        left, right, top, bottom = extents
        return x - left, y - top, width + left + right, height + top + bottom

    def work_area(self):
        if self.wayland:
            output = next(o for o in self.display.swaymsg("-t", "get_outputs") if o["active"])
            rect = output["rect"]
            return rect["x"], rect["y"], rect["width"], rect["height"]
        values = run(["xprop", "-root", "_NET_WORKAREA"], self.display.env).split("=")[1]
        return tuple(int(v) for v in values.split(",")[:4])

    def wait_fits(self, shell, window, what):
        """Waits until the window with its frame is inside the work area; (outer, work area)."""
        seen = []

        def fits():
            outer, area = self.outer(shell, window), self.work_area()
            seen[:] = [outer, area]
            return outer and inside(outer, area) and (outer, area)

        try:
            return wait_for(fits, 15, what)
        except AssertionError as e:
            raise AssertionError(f"{e}: window {seen[0]}, work area {seen[1]}") from None

    def shrink(self, shell, window, outer):
        """Drags the window as small as it goes; its outer rectangle once it is 444 wide."""
        if self.wayland:
            self.display.swaymsg(f"[con_id={window}] resize set 300 300")
            narrowest = 444
        else:
            narrowest = 444 + outer[2] - shell.geometry(window)[2]
            run(["xdotool", "windowsize", str(window), "300", "300"], self.display.env)

        def narrow():
            now = self.outer(shell, window)
            return now if now and now[2] == narrowest else None

        return wait_for(narrow, 15, "the window at its narrowest")

    def set_resolution(self, width, height):
        if self.wayland:
            self.display.swaymsg(f"output HEADLESS-1 resolution {width}x{height}")
        else:
            env = self.display.env
            mode = f"{width}x{height}"
            if mode not in run(["xrandr"], env):
                # Any valid timing will do for Xvfb; these are cvt's for 60 Hz.
                run(["xrandr", "--newmode", mode, "74.50", str(width), "1344", "1472", "1664",
                     str(height), "723", "728", "748", "-hsync", "+vsync"], env)
                run(["xrandr", "--addmode", "screen", mode], env)
            run(["xrandr", "--output", "screen", "--mode", mode], env)
        wait_for(lambda: self.work_area()[2:] == (width, height), 15, f"the screen at {width}x{height}")

    @also_on_wayland
    def test_the_window_with_its_title_bar_fits_and_shrinks_no_further_than_fits(self):
        shell, window = self.start()
        outer, area = self.wait_fits(shell, window, "the window inside the work area")
        # As tall as the work area allows, and as wide as asked.
        self.assertEqual(outer[1] + outer[3], area[1] + area[3])
        if not self.wayland:
            _, _, width, height = shell.geometry(window)
            self.assertEqual(width, 1024)
            # The page fills the client area, all of it on the screen.
            self.server.report(match=lambda r: (r["width"], r["height"]) == (width, height))
        self.display.screenshot(f"small-screen-{'wayland' if self.wayland else 'x11'}.png")
        # The smallest the window goes is as tall as it is: the minimum fits too.
        self.assertEqual(self.shrink(shell, window, outer)[3], outer[3])

    @also_on_wayland
    def test_a_smaller_resolution_brings_the_window_down_and_the_old_one_its_minimum_back(self):
        shell, window = self.start()
        first, _ = self.wait_fits(shell, window, "the window inside the work area")

        self.set_resolution(*SMALLER["wayland" if self.wayland else "x11"])
        outer, area = self.wait_fits(shell, window, "the window inside the smaller screen")
        self.assertEqual(outer[1] + outer[3], area[1] + area[3])
        self.assertEqual(outer[2], first[2])

        self.set_resolution(*(self.wayland_output if self.wayland else self.x_screen))
        # The minimum is the room of the larger screen again: the window grows back to it, and
        # shrinks no further.
        wait_for(lambda: self.outer(shell, window)[3] == first[3], 15, "the window grown back")
        self.assertEqual(self.shrink(shell, window, first)[3], first[3])

    def test_a_panel_taking_room_brings_the_window_above_it(self):
        shell, window = self.start()
        first, _ = self.wait_fits(shell, window, "the window inside the work area")

        # A panel along the bottom, 100 px tall, reserving its room as desktop panels do.
        env = self.display.env
        panel = subprocess.Popen(["xmessage", "-geometry", "1366x100+0+668", "-name",
                                  "zunelo-test-panel", "panel"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(panel.kill)
        held = wait_for(lambda: run(["xdotool", "search", "--name", "^zunelo-test-panel$"], env,
                                    check=False).split(), what="the panel")[0]
        run(["xprop", "-id", held, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
             "_NET_WM_STRUT_PARTIAL", "0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1365"], env)
        wait_for(lambda: self.work_area() == (0, 0, 1366, 668), what="the panel's strut")
        outer, _ = self.wait_fits(shell, window, "the window above the panel")
        self.assertEqual(outer[1] + outer[3], 668)

        panel.kill()
        wait_for(lambda: self.work_area() == (0, 0, 1366, 768), what="the panel gone")
        wait_for(lambda: self.outer(shell, window)[3] == first[3], 15, "the window grown back")
        self.assertEqual(self.shrink(shell, window, first)[3], first[3])


if __name__ == "__main__":
    unittest.main()
