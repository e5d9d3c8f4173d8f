"""The engine's context menu as the merchant gets it, read and used over AT-SPI: the items that
would open another window (which the shell refuses) are gone and what is left works; in text
fields, misspelt words get suggestions in the language of the user's locale."""

import os
import threading
import unittest

import a11y
from harness import EngineCase, run, wait_for

CSV = "pedido;valor\n42;30,00\n"

# Each element at a known place: a link, an image, and text fields, one word each.
PAGE = """
<style>
body { margin: 0; font: 32px monospace }
a, img, textarea { display: block; height: 60px; margin: 0; border: 0; padding: 0 }
textarea { font: 32px monospace; width: 600px; resize: none }
</style>
<a href="/exports/pedidos.csv">pedidos.csv</a>
<img src="/logo.svg" width=100>
<textarea id=misspelt>coraçao </textarea>
<textarea id=correct>coração </textarea>
<script>addEventListener('load', () => report({loaded: true}))</script>
"""
LOGO = '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="60"><rect width="100" height="60" fill="red"/></svg>'

# Where to right-click: (x, y) in the window, from the layout above.
LINK, IMAGE, MISSPELT, CORRECT = (40, 30), (40, 90), (40, 150), (40, 210)


class EngineTest(EngineCase):
    def start(self, **env):
        self.server.routes["/exports/pedidos.csv"] = (200, [("Content-Type", "text/csv")], CSV)
        self.server.routes["/logo.svg"] = (200, [("Content-Type", "image/svg+xml")], LOGO)
        shell = self.open_page("/panel", PAGE, env_extra={**a11y.BRIDGE_ON, **env})
        self.server.report(match=lambda r: "loaded" in r)
        return shell, shell.window()

    def click(self, window, where, button):
        run(["xdotool", "mousemove", "--window", str(window), str(where[0]), str(where[1]),
             "click", str(button)], self.display.env)

    def menu(self, shell, window, where):
        """Right-clicks at `where`; the names of the items of the menu that opens."""
        self.click(window, where, 3)
        return wait_for(lambda: a11y.showing(shell, "menu item"), what="the context menu")

    def close_menu(self, shell, window):
        shell.keys(window, "Escape")
        wait_for(lambda: not a11y.showing(shell, "menu item"), what="the menu closed")

    def test_items_that_would_open_a_window_are_gone_and_the_linked_file_downloads(self):
        shell, window = self.start()
        for where, gone, kept in [
                (IMAGE, "Open Image in New Window", ["Save Image As", "Copy Image Address"]),
                (LINK, "Open Link in New Window",
                 ["Open Link", "Download Linked File", "Copy Link Location"])]:
            with self.subTest(gone=gone):
                items = self.menu(shell, window, where)
                self.assertNotIn(gone, items)
                for item in kept:
                    self.assertIn(item, items)
                if where != LINK:
                    self.close_menu(shell, window)
        # The link's menu is open: its download lands in the Download folder.
        self.assertTrue(a11y.activate(shell, "menu item", "Download Linked File"))
        saved = os.path.join(self.home, "Downloads", "pedidos.csv")
        wait_for(lambda: os.path.exists(saved) and open(saved, encoding="utf-8").read() == CSV,
                 what="the linked file downloaded")

    def test_a_misspelt_portuguese_word_gets_suggestions_and_a_correct_one_none(self):
        # The locale as a Brazilian desktop sets it; it need not be installed for the program.
        shell, window = self.start(LANG="pt_BR.UTF-8")
        for where, suggested in [(MISSPELT, True), (CORRECT, False)]:
            with self.subTest(suggested=suggested):
                self.click(window, where, 1)  # into the field: the engine checks its words
                items = self.menu(shell, window, where)
                if suggested:
                    self.display.screenshot("spelling-pt-BR.png")
                    self.assertEqual(items[0], "coração")
                    self.assertIn("Ignore Spelling", items)
                else:
                    self.assertNotIn("Ignore Spelling", items)
                    self.assertNotIn("coração", items)
                self.close_menu(shell, window)

    def test_spell_checking_starts_when_a_text_field_is_first_focused(self):
        # The dictionaries are the UI process's to load: their providers are modules it maps.
        def started(shell):
            with open(f"/proc/{shell.proc.pid}/maps", encoding="utf-8") as maps:
                return "/enchant-2/" in maps.read()
        go = threading.Event()
        self.server.routes["/go"] = lambda _h: (go.wait(60) and None) or (
            200, [("Access-Control-Allow-Origin", "*")], "")
        page = """<input id=pw type=password><textarea id=notes></textarea>
        <script>
        addEventListener('load', async () => {
          report({loaded: true});
          await fetch(GO);
          document.getElementById('pw').focus();
          document.getElementById('notes').focus();
          report({focused: true});
        });
        </script>""".replace("GO", repr(self.server.url("/go")))
        shell = self.open_page("/form", page)
        self.server.report(match=lambda r: "loaded" in r)
        self.assertFalse(started(shell), "spell checking started before any field had focus")
        go.set()
        self.server.report(match=lambda r: "focused" in r)
        wait_for(lambda: started(shell), what="spell checking started")


if __name__ == "__main__":
    unittest.main()
