"""The browser keys of the window in the real engine: real key presses (XTEST, or the
compositor's virtual keyboard on Wayland) on pages served from loopback. The page gets every key
first; what it leaves unhandled reloads, goes back and forth, stops, finds and prints; zoom and
developer-tools keys do nothing."""

import os
import threading
import unittest

import a11y
from harness import EngineCase, also_on_wayland, report_script, run, wait_for

# Each document reports its showing (a load, or a return from the back-forward cache) with a
# token of its own, and every key it is given.
PAGE = """
<style>body { font: 16px sans-serif; height: 3000px }</style>
<p>Pedido 41 entregue. Pedido 42 a caminho. Cliente do pedido 43 ligou.</p>
<script>
const token = Math.random().toString(36).slice(2);
addEventListener('pageshow', () => report({loaded: token, path: location.pathname,
  how: performance.getEntriesByType('navigation')[0].type}));
addEventListener('keydown', (e) => {
  if (e.key === 'Control' || e.key === 'Shift' || e.key === 'Alt') return;
  report({key: e.key, token, width: innerWidth, ratio: devicePixelRatio});
});
</script>
"""


class EngineTest(EngineCase):
    def start(self, extra="", path="/page", **kwargs):
        shell = self.open_page(path, PAGE + extra, **kwargs)
        loaded = self.server.report(match=lambda r: "loaded" in r)
        return shell, shell.window(), loaded["loaded"]

    def next_load(self):
        return self.server.report(match=lambda r: "loaded" in r)

    def key_report(self, key):
        return self.server.report(match=lambda r: r.get("key") == key)

    @also_on_wayland
    def test_reload_keys_load_a_new_document_and_shift_bypasses_the_cache(self):
        shell, window, token = self.start()
        # Bypassing the cache asks every cache on the way for a fresh copy.
        rows = [("F5", None), ("ctrl+r", None), ("shift+F5", "no-cache"),
                ("ctrl+shift+r", "no-cache")]
        for key, cache_control in rows:
            with self.subTest(key=key):
                shell.keys(window, key)
                loaded = self.next_load()
                self.assertNotEqual(loaded["loaded"], token)
                self.assertEqual(loaded["how"], "reload")
                token = loaded["loaded"]
                headers = self.server.hits("/page")[-1][2]
                self.assertEqual(headers.get("Cache-Control"), cache_control)
        self.assertEqual(len(self.server.hits("/page")), 1 + len(rows))

    @also_on_wayland
    def test_a_page_that_takes_ctrl_r_itself_keeps_its_document(self):
        shell, window, token = self.start(
            "<script>addEventListener('keydown', (e) => {"
            " if (e.ctrlKey && e.key === 'r') { e.preventDefault(); report({kept: token}); } })"
            "</script>")
        shell.keys(window, "ctrl+r")
        self.assertEqual(self.server.report(match=lambda r: "kept" in r)["kept"], token)
        shell.keys(window, "x")
        self.assertEqual(self.key_report("x")["token"], token)
        # F5 is the page's to leave: the next document comes from it, the only reload.
        shell.keys(window, "F5")
        self.assertNotEqual(self.next_load()["loaded"], token)
        self.assertEqual(len(self.server.hits("/page")), 2)

    @also_on_wayland
    def test_alt_arrows_go_back_and_forward_unless_the_page_takes_them(self):
        page = "<!doctype html><meta charset=utf-8>" + report_script(self.server) + PAGE
        self.server.page("/second", page)
        self.server.page("/keeper", page + (
            "<script>addEventListener('keydown', (e) => {"
            " if (e.altKey && e.key === 'ArrowLeft') { e.preventDefault(); report({kept: token}); }"
            "})</script>"))
        shell, window, first = self.start(
            "<script>addEventListener('keydown', (e) => {"
            " if (e.key === 'n') location.href = '/second';"
            " if (e.key === 'k') location.href = '/keeper'; })</script>")
        shell.keys(window, "n")
        self.assertEqual(self.next_load()["path"], "/second")
        shell.keys(window, "alt+Left")
        self.assertEqual(self.next_load()["path"], "/page")
        shell.keys(window, "alt+Right")
        self.assertEqual(self.next_load()["path"], "/second")
        shell.keys(window, "alt+Left")
        self.assertEqual(self.next_load()["path"], "/page")

        shell.keys(window, "k")
        keeper = self.next_load()
        self.assertEqual(keeper["path"], "/keeper")
        shell.keys(window, "alt+Left")
        self.assertEqual(self.server.report(match=lambda r: "kept" in r)["kept"], keeper["loaded"])
        shell.keys(window, "F5")
        self.assertEqual(self.next_load()["path"], "/keeper")

    def test_an_alt_left_the_page_makes_up_goes_nowhere(self):
        page = "<!doctype html><meta charset=utf-8>" + report_script(self.server) + PAGE
        # On a real 'y', the page dispatches a made-up Alt+Left, and says so once everything
        # queued behind it has run.
        self.server.page("/second", page + (
            "<script>addEventListener('keydown', (e) => {"
            " if (e.key !== 'y') return;"
            " document.dispatchEvent(new KeyboardEvent('keydown',"
            "   {key: 'ArrowLeft', code: 'ArrowLeft', altKey: true, bubbles: true}));"
            " setTimeout(() => report({dispatched: token}), 0); })</script>"))
        shell, window, _ = self.start(
            "<script>addEventListener('keydown', (e) => {"
            " if (e.key === 'n') location.href = '/second'; })</script>")
        shell.keys(window, "n")
        second = self.next_load()
        self.assertEqual(second["path"], "/second")
        shell.keys(window, "y")
        self.assertEqual(self.server.report(match=lambda r: "dispatched" in r)["dispatched"],
                         second["loaded"])
        # Had it gone back, the first page would be what F5 reloads.
        shell.keys(window, "F5")
        self.assertEqual(self.next_load()["path"], "/second")

    @also_on_wayland
    def test_escape_stops_a_load_and_the_page_stays(self):
        release = threading.Event()

        def slow(handler):
            release.wait(60)
            return 200, [("Content-Type", "text/html")], "<p>slow</p>"

        self.server.routes["/slow"] = slow
        self.addCleanup(release.set)
        shell, window, token = self.start(
            "<script>addEventListener('keydown', (e) => {"
            " if (e.key === 's') location.href = '/slow'; })</script>")
        shell.keys(window, "s")
        wait_for(lambda: self.server.hits("/slow"), what="the slow request")
        shell.keys(window, "Escape")
        # Stopping cancels the page's own requests in flight too (the report of Esc itself).
        shell.keys(window, "x")
        self.assertEqual(self.key_report("x")["token"], token)
        # Had the load gone on, the answer would now show; the reload finds the page instead.
        release.set()
        shell.keys(window, "F5")
        self.assertEqual(self.next_load()["path"], "/page")

    def test_ctrl_f_finds_as_you_type_counts_and_escape_gives_the_keys_back(self):
        shell, window, token = self.start(
            "<script>let seen = 0; document.addEventListener('selectionchange', () => {"
            " const s = getSelection(); if (!s.rangeCount || s.isCollapsed) return;"
            " report({selected: s.toString(), at: s.getRangeAt(0).startOffset, n: ++seen});"
            " })</script>",
            env_extra=a11y.BRIDGE_ON)

        def count():
            labels = [n for n in a11y.showing(shell, "label") if "resultado" in n]
            return labels[0] if labels else None

        shell.keys(window, "ctrl+f")
        # The bar is built when first opened: keys typed before its entry shows would be lost.
        wait_for(lambda: a11y.showing(shell, "text"), what="the find bar")
        run(["xdotool", "type", "--delay", "50", "pedido"], self.display.env)
        self.assertEqual(wait_for(lambda: count() == "3 resultados" and count(),
                                  what="the number of matches"), "3 resultados")
        first = self.server.report(match=lambda r: r.get("selected", "").lower() == "pedido")

        def moved_from(previous):
            # The engine may report one selection more than once while the search types on,
            # and reports may arrive out of order: the move is the first later report that
            # names another place.
            return self.server.report(
                match=lambda r: "selected" in r and r["n"] > previous["n"]
                and r["at"] != previous["at"])

        # Enter and F3 go on to the next match, Shift+Enter back.
        shell.keys(window, "Return")
        second = moved_from(first)
        self.assertGreater(second["at"], first["at"])
        shell.keys(window, "F3")
        third = moved_from(second)
        self.assertGreater(third["at"], second["at"])
        shell.keys(window, "shift+Return")
        self.assertEqual(moved_from(third)["at"], second["at"])

        run(["xdotool", "type", "zz"], self.display.env)
        wait_for(lambda: count() == "Nenhum resultado", what="no match")
        shell.keys(window, "Escape")
        wait_for(lambda: not a11y.showing(shell, "text"), what="the find bar to close")
        # The page has the keys again.
        shell.keys(window, "k")
        self.assertEqual(self.key_report("k")["token"], token)
        self.assertEqual(len(self.server.hits("/page")), 1)

    @also_on_wayland
    def test_f3_before_any_search_opens_the_find_bar(self):
        # The find bar is built when first asked for; F3 can be the first ask.
        shell, window, _ = self.start(env_extra=a11y.BRIDGE_ON)
        shell.keys(window, "F3")
        wait_for(lambda: a11y.showing(shell, "text"), what="the find bar")
        shell.keys(window, *"pedido")
        wait_for(lambda: any(n == "3 resultados" for n in a11y.showing(shell, "label")),
                 what="the number of matches")

    def test_ctrl_p_and_window_print_open_the_print_dialog_which_prints_to_a_file(self):
        documents = os.path.join(self.home, "Documentos")
        os.makedirs(os.path.join(self.home, "config"), exist_ok=True)
        with open(os.path.join(self.home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documentos"\n')
        os.makedirs(documents)
        shell, window, token = self.start(
            "<script>addEventListener('keydown', (e) => {"
            " if (e.key === 'q') window.print(); })</script>")

        shell.keys(window, "ctrl+p")
        dialog = shell.window("Print")
        shell.keys(dialog, "Escape")
        wait_for(lambda: not shell.windows("Print"), what="the dialog to close")

        # The page's own window.print(), as an order ticket is printed; "Print to File" is the
        # only printer here.
        shell.keys(window, "q")
        dialog = shell.window("Print")
        shell.keys(dialog, "Down", "Return")
        output = os.path.join(documents, "output.pdf")
        wait_for(lambda: os.path.exists(output) and os.path.getsize(output) > 0 and
                 not shell.windows("Print"), what="the printed file")
        with open(output, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        self.assertEqual(len(self.server.hits("/page")), 1)

    def test_zoom_and_developer_tools_keys_do_nothing(self):
        shell, window, token = self.start()
        shell.keys(window, "x")
        before = self.key_report("x")
        keys = ["ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus", "ctrl+KP_Subtract",
                "ctrl+0", "F12", "ctrl+shift+i", "ctrl+shift+j", "ctrl+shift+c"]
        shell.keys(window, *keys)
        run(["xdotool", "mousemove", "--window", str(window), "300", "300"], self.display.env)
        for button in ("4", "4", "5", "4"):
            run(["xdotool", "keydown", "ctrl", "click", button, "keyup", "ctrl"], self.display.env)
        shell.keys(window, "y")
        after = self.key_report("y")
        self.assertEqual((after["width"], after["ratio"]), (before["width"], before["ratio"]))
        self.assertEqual(after["token"], token)
        self.assertEqual(shell.windows(), [window])
        self.assertEqual(run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(shell.proc.pid)], self.display.env, check=False).split(),
                         [str(window)])

    def test_context_menu_is_the_engines_without_an_inspector(self):
        shell, window, token = self.start(env_extra=a11y.BRIDGE_ON)
        run(["xdotool", "mousemove", "--window", str(window), "500", "400", "click", "3"],
            self.display.env)
        items = wait_for(lambda: a11y.showing(shell, "menu item"), what="the context menu")
        self.assertTrue(items)
        self.assertFalse([i for i in items if "nspect" in i], items)
        shell.keys(window, "Escape")

    def test_a_file_input_opens_the_desktops_file_chooser(self):
        shell, window, token = self.start(
            "<input type=file id=f style='position:fixed;left:0;top:0;width:400px;height:80px'>")
        run(["xdotool", "mousemove", "--window", str(window), "40", "40", "click", "1"],
            self.display.env)

        def chooser():
            found = run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid)],
                        self.display.env, check=False).split()
            others = [int(w) for w in found if int(w) != window]
            return others[0] if others else None

        dialog = wait_for(chooser, what="the file chooser")
        self.assertIn("File", shell.window_name(dialog))
        shell.keys(dialog, "Escape")


if __name__ == "__main__":
    unittest.main()
