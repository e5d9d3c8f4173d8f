"""The built-in front-end at the app origin in the real engine."""

import os
import subprocess
import unittest

from harness import MAIN_TITLE, REPO, EngineCase, also_on_wayland, report_script, run, wait_for

APP_ORIGIN = "zunelo://localhost"
SCRIPT = "/assets/index-DdG3jFR9.js"
STYLE = "/assets/index-pSGieOOU.css"
DIST = os.path.join(REPO, "dist")

LIGHT_BACKGROUND = (0xF6, 0xF6, 0xF6)
DARK_BACKGROUND = (0x2F, 0x2F, 0x2F)
WHITE = (0xFF, 0xFF, 0xFF)
# Fill colours of the three logos (the shell logo's frame, the typed language logo's square).
SHELL_LOGO = (0x0F, 0x3D, 0x45)
TYPED_LOGO = (0x2D, 0x79, 0xC7)

# The page's form, as the built-in page has it.
GREET_FORM = ('<form class="row" id="greet-form"><input id="greet-input" '
              'placeholder="Enter a name..." /><button type="submit">Greet</button></form>'
              '<p id="greet-msg"></p>')


def dist_size(path):
    return os.path.getsize(os.path.join(DIST, path.lstrip("/")))


class Image:
    """The client area of a window as 8-bit RGB."""

    def __init__(self, env, window):
        info = run(["xwininfo", "-id", str(window)], env)
        size = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                size[key] = int(value)
        self.width, self.height = size["Width"], size["Height"]
        self.data = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                                   env=env, check=True, capture_output=True, timeout=30).stdout
        if len(self.data) != self.width * self.height * 3:
            raise AssertionError(f"unexpected image size {len(self.data)}")

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def row(self, y):
        return [self.pixel(x, y) for x in range(self.width)]

    def colours(self):
        return {tuple(self.data[i:i + 3]) for i in range(0, len(self.data), 3)}

    def rows_with(self, colour):
        return [y for y in range(self.height) if colour in self.row(y)]


class EngineTest(EngineCase):
    def local_page(self, body):
        return "<!doctype html><meta charset=utf-8>" + report_script(self.server) + body

    def image(self, window):
        return Image(self.display.env, window)

    def show_builtin(self, background, env_extra=None):
        shell = self.start_shell("--url", "index.html", env_extra=env_extra)
        window = shell.window()
        # The page is there once the background has its colour and both logos are drawn.
        image = wait_for(lambda: (lambda im: im.pixel(4, 4) == background and
                                  {SHELL_LOGO, TYPED_LOGO} <= im.colours() and im)(
                                      self.image(window)),
                         timeout=60, what="the built-in page", interval=0.3)
        return shell, window, image

    def test_builtin_page_renders_on_the_light_background(self):
        shell, window, image = self.show_builtin(LIGHT_BACKGROUND)
        self.display.screenshot("app-origin-light.png")
        for x, y in ((4, 4), (image.width - 5, 4), (4, image.height - 5),
                     (image.width - 5, image.height - 5)):
            self.assertEqual(image.pixel(x, y), LIGHT_BACKGROUND, (x, y))
        # The input and the button are white on the light page.
        self.assertIn(WHITE, image.colours())
        self.assertEqual(shell.window_name(window), MAIN_TITLE)

    def test_builtin_page_follows_a_dark_system_scheme(self):
        shell, window, image = self.show_builtin(DARK_BACKGROUND,
                                                 env_extra={"GTK_THEME": "Adwaita:dark"})
        self.display.screenshot("app-origin-dark.png")
        for x, y in ((4, 4), (image.width - 5, image.height - 5)):
            self.assertEqual(image.pixel(x, y), DARK_BACKGROUND, (x, y))
        self.assertNotIn(LIGHT_BACKGROUND, {image.pixel(x, 4) for x in range(image.width)})

    def test_typing_a_name_and_pressing_enter_leaves_the_page_as_it_was(self):
        shell, window, image = self.show_builtin(LIGHT_BACKGROUND)
        env = self.display.env
        # The form row is the lowest band of white (the input and the button).
        white_rows = image.rows_with(WHITE)
        bottom = white_rows[-1]
        top = bottom
        while top - 1 in white_rows:
            top -= 1
        middle = (top + bottom) // 2
        row = image.row(middle)
        left = row.index(WHITE)
        # Above the text the input is white from edge to edge; the button starts after a gap.
        right = next(x for x in range(left + 10, image.width) if image.pixel(x, top + 4) != WHITE)
        below = bottom + 8  # past the form's shadow: the greet-msg paragraph and the rest

        def text_columns(im):
            # Columns of the form row holding dark text: the caret adds one at most, each
            # typed letter several; the grey placeholder none.
            return sum(1 for x in range(left, right)
                       if any(sum(im.pixel(x, y)) < 200 for y in range(top, bottom + 1)))

        def rest_is_background(im):
            return all(im.pixel(x, y) == LIGHT_BACKGROUND
                       for y in range(below, im.height, 2) for x in range(0, im.width, 2))

        self.assertTrue(rest_is_background(image))
        self.assertLessEqual(text_columns(image), 2)
        run(["xdotool", "windowactivate", "--sync", str(window)], env, check=False)
        run(["xdotool", "windowfocus", "--sync", str(window)], env, check=False)
        run(["xdotool", "mousemove", "--window", str(window), str(left + 40),
             str(middle), "click", "1"], env)
        run(["xdotool", "type", "--delay", "20", "Ana"], env)
        typed = wait_for(lambda: (lambda n: n >= 15 and n)(text_columns(self.image(window))),
                         timeout=30, what="the typed name", interval=0.2)
        run(["xdotool", "key", "Return"], env)
        # A key after Enter: once it shows, the submit handler has run and the call has gone.
        run(["xdotool", "type", "a"], env)
        after = wait_for(lambda: (lambda im: text_columns(im) >= typed + 5 and im)(
                             self.image(window)),
                         timeout=30, what="the key after Enter", interval=0.2)
        self.display.screenshot("app-origin-greet.png")
        # No navigation (the input keeps its text) and nothing written under the form.
        self.assertTrue(rest_is_background(after))
        self.assertTrue(shell.running())
        self.assertEqual(shell.window_name(window), MAIN_TITLE)

    def test_greet_from_the_page_script_fails_with_command_not_found(self):
        folder = self.app_dir({"greet.html": self.local_page(
            "<script>addEventListener('unhandledrejection', (event) => report({"
            " reason: String(event.reason),"
            " msg: document.querySelector('#greet-msg').textContent,"
            " input: document.querySelector('#greet-input').value,"
            " href: location.href }))</script>"
            f'<script type="module" crossorigin src="{SCRIPT}"></script>' + GREET_FORM +
            "<script>addEventListener('load', () => {"
            " document.querySelector('#greet-input').value = 'Ana';"
            " document.querySelector('#greet-form').requestSubmit(); })</script>")})
        self.start_shell("--url", "greet.html", "--app-dir", folder)
        report = self.server.report(timeout=60)
        self.assertEqual(report, {"reason": "Command greet not found", "msg": "",
                                  "input": "Ana", "href": APP_ORIGIN + "/greet.html"})

    @also_on_wayland
    def test_a_page_of_the_app_origin_is_local(self):
        folder = self.app_dir({"local.html": self.local_page(
            "<script>addEventListener('load', async () => {"
            " const out = {};"
            " for (const cmd of ['plugin:window|title', 'plugin:window|set_title']) {"
            "  try { out[cmd] = {ok: await window.__ZUNELO_BRIDGE__.invoke(cmd, {title: 'x'})}; }"
            "  catch (e) { out[cmd] = {error: String(e)}; } }"
            " report(out); })</script>")})
        self.start_shell("--url", "local.html", "--app-dir", folder)
        self.assertEqual(self.server.report(timeout=60), {
            "plugin:window|title": {"ok": MAIN_TITLE},
            "plugin:window|set_title": {
                "error": "Command plugin:window|set_title not allowed by ACL"},
        })

    # Fetched by a page of the app origin: path -> (status, type, content from dist or None).
    RESPONSES = [
        ("/", 200, "text/html", "/index.html"),
        ("/index.html?x=1#y", 200, "text/html", "/index.html"),
        (SCRIPT, 200, "text/javascript", SCRIPT),
        ("/%61ssets/index-pSGieOOU.css", 200, "text/css", STYLE),
        ("/missing", 200, "text/html", "/index.html"),
        ("/missing.js", 200, "text/html", "/index.html"),
    ]

    def fetch_responses(self, start_args):
        paths = [path for path, *_ in self.RESPONSES]
        folder = self.app_dir({"probe.html": self.local_page(
            "<script>addEventListener('load', async () => { const out = {};"
            f" for (const path of {paths!r}) {{"
            "  const r = await fetch(path); const body = await r.arrayBuffer();"
            "  out[path] = [r.status, r.headers.get('Content-Type'),"
            "   r.headers.get('Access-Control-Allow-Origin'),"
            "   r.headers.get('Content-Security-Policy'), body.byteLength]; }"
            " report({origin: location.origin, href: location.href, responses: out}); })"
            "</script>")})
        self.start_shell(*start_args, "--app-dir", folder)
        return self.server.report(timeout=60, match=lambda r: "responses" in r)

    def check_responses(self, report, window_origin):
        self.assertEqual(report["href"], APP_ORIGIN + "/probe.html")
        for path, status, content_type, content in self.RESPONSES:
            with self.subTest(path=path):
                self.assertEqual(report["responses"][path],
                                 [status, content_type, window_origin, None, dist_size(content)])

    def test_responses_name_the_origin_of_the_window_url_opened_at_the_app_origin(self):
        report = self.fetch_responses(["--url", "probe.html"])
        self.check_responses(report, "http://zunelo.localhost")

    def test_responses_name_the_remote_origin_main_was_opened_with(self):
        # As in the product: main opens a remote page, which navigates to the app origin.
        start = "/start"
        self.server.page(start, "<script>location.href = 'zunelo://localhost/probe.html'</script>")
        report = self.fetch_responses(["--url", self.server.url(start)])
        self.check_responses(report, self.server.origin)


if __name__ == "__main__":
    unittest.main()
