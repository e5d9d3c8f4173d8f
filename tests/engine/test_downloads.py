"""Downloads the panel starts, in the real engine: they land in the user's Download folder of a
fresh HOME, never overwrite a file, and the merchant is told through a desktop notification
(a python-dbusmock notification server on the test's private bus)."""

import json
import os
import re
import unittest
import urllib.parse

from harness import EngineCase, wait_for
from notify_server import start_server

APP_ID = "com.varten.app"
CSV = "pedido;valor\n41;12,50\n42;30,00\n"
# The engine writes a download under its name and this suffix until it is complete.
PARTIAL = ".wkdownload"


def attachment(name, body=CSV):
    quoted = urllib.parse.quote(name, safe="")
    return (200, [("Content-Type", "application/octet-stream"),
                  ("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")], body)


def told_files(notices):
    """How many downloads the notices tell of: one each, or the number a summary gives."""
    count = 0
    for notice in notices:
        many = re.fullmatch(r"(\d+) downloads (concluídos|falharam)", notice["summary"])
        count += int(many.group(1)) if many else 1
    return count

# Each key press starts one download, as the merchant's export buttons do.
PAGE = """
<a id=plain download href=/exports/relatorio.csv>relatório</a>
<a id=named href=/exports/named>pedidos</a>
<script>
addEventListener('keydown', (e) => {
  const link = {p: 'plain', n: 'named'}[e.key];
  if (link) document.getElementById(link).click();
});
addEventListener('load', () => report({loaded: true}));
</script>
"""


class EngineTest(EngineCase):
    def start(self):
        self.server.routes["/exports/relatorio.csv"] = (200, [("Content-Type", "text/csv")], CSV)
        # The name comes from the server, and tries to leave the folder.
        self.server.routes["/exports/named"] = (
            200, [("Content-Type", "text/csv"),
                  ("Content-Disposition", "attachment; filename=\"pedidos.csv\"; "
                   "filename*=UTF-8''..%2F..%2Fpedidos%20de%20mar%C3%A7o.csv")],
            CSV)
        self.notifications = start_server(self, capabilities=["body"])
        shell = self.open_page("/panel", PAGE)
        self.server.report(match=lambda r: "loaded" in r)
        return shell, shell.window()

    def told(self, count):
        return self.notifications.wait_notifications(count)

    def listing(self):
        folder = os.path.join(self.home, "Downloads")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def complete(self, names):
        """Waits until the Download folder holds exactly `names`, none of them partial."""
        expected = sorted(names)
        return wait_for(lambda: self.listing() == expected, 60,
                        f"the Download folder to hold {expected} (it has {self.listing()})")

    def test_downloads_land_in_the_download_folder_without_overwriting(self):
        downloads = os.path.join(self.home, "Downloads")
        shell, window = self.start()

        shell.keys(window, "p")
        first = self.told(1)[0]
        self.assertEqual(first["summary"], "Download concluído")
        self.assertEqual(first["body"], f"relatorio.csv foi salvo em {downloads}.")
        self.assertEqual((first["app_name"], first["app_icon"]), ("Zunelo", APP_ID))
        self.assertEqual(first["hints"].get("desktop-entry"), APP_ID)
        with open(os.path.join(downloads, "relatorio.csv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), CSV)

        # The merchant changed the first file; the second download must not touch it.
        with open(os.path.join(downloads, "relatorio.csv"), "a", encoding="utf-8") as f:
            f.write("editado\n")
        shell.keys(window, "p")
        self.assertEqual(self.told(2)[1]["body"], f"relatorio (1).csv foi salvo em {downloads}.")
        shell.keys(window, "n")
        self.assertEqual(self.told(3)[2]["body"],
                         f"pedidos de março.csv foi salvo em {downloads}.")

        with open(os.path.join(downloads, "relatorio.csv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), CSV + "editado\n")
        for name in ("relatorio (1).csv", "pedidos de março.csv"):
            with open(os.path.join(downloads, name), encoding="utf-8") as f:
                self.assertEqual(f.read(), CSV)
        self.assertEqual(sorted(os.listdir(downloads)),
                         ["pedidos de março.csv", "relatorio (1).csv", "relatorio.csv"])
        self.assertFalse(os.path.exists(os.path.join(self.home, "pedidos de março.csv")))

    def test_the_folder_set_in_the_user_dirs_is_used(self):
        os.makedirs(os.path.join(self.home, "config"), exist_ok=True)
        with open(os.path.join(self.home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Transferências"\n')
        shell, window = self.start()
        shell.keys(window, "p")
        folder = os.path.join(self.home, "Transferências")
        self.assertEqual(self.told(1)[0]["body"], f"relatorio.csv foi salvo em {folder}.")
        self.assertTrue(os.path.isfile(os.path.join(folder, "relatorio.csv")))

    def test_a_download_that_cannot_be_saved_is_told_as_failed(self):
        # Something that is not a folder stands where the Download folder should be.
        downloads = os.path.join(self.home, "Downloads")
        with open(downloads, "w") as f:
            f.write("not a folder")
        shell, window = self.start()
        shell.keys(window, "p")
        told = self.told(1)[0]
        self.assertEqual(told["summary"], "O download falhou")
        self.assertEqual(told["body"], f"Não foi possível salvar relatorio.csv em {downloads}.")
        with open(downloads) as f:
            self.assertEqual(f.read(), "not a folder")
        self.assertTrue(shell.running())

    def test_names_up_to_the_longest_a_file_system_takes_are_saved_shortened(self):
        # (name the server gives, name saved): every name the engine writes, the name and its
        # partial suffix, fits the 255 bytes of a file name.
        def cut(name, ext):
            stem = name[:-len(ext)]
            while len((stem + ext).encode()) > 255 - len(PARTIAL):
                stem = stem[:-1]
            return stem + ext

        # Each name starts with its own number, so that no two are cut to the same.
        rows = []
        for size in range(245, 256):
            name = f"{size}-" + "r" * (size - 8) + ".csv"
            rows.append((name, cut(name, ".csv")))
        for unit in ("é", "€", "🧾"):
            stem = unit + "-" + unit * ((251 - 4) // len(unit.encode()))
            rows.append((stem + ".csv", cut(stem + ".csv", ".csv")))
        links = "".join(f"<a id=l{i} download href=/long/{i}>x</a>" for i in range(len(rows)))
        keys = "abcdefghijklmnopqrstuvwxyz"
        for i, (name, _) in enumerate(rows):
            self.server.routes[f"/long/{i}"] = attachment(name)
        notifications = start_server(self, capabilities=["body"])
        shell = self.open_page("/long", links + (
            "<script>addEventListener('keydown', (e) => {"
            f" const i = {json.dumps(keys)}.indexOf(e.key);"
            " if (i >= 0) document.getElementById('l' + i).click(); });"
            "addEventListener('load', () => report({loaded: true}));</script>"))
        self.server.report(match=lambda r: "loaded" in r)
        window = shell.window()
        # One key press, one download, each taken by the engine before the next.
        for i in range(len(rows)):
            shell.keys(window, keys[i])
            wait_for(lambda: self.server.hits(f"/long/{i}"), what=f"download {i}")
        saved = [name for _, name in rows]
        self.complete(saved)
        notices = wait_for(lambda: told_files(notifications.notifications()) >= len(rows)
                           and notifications.notifications(), 60, what="the notices")
        self.assertTrue(all("concluído" in n["summary"] for n in notices),
                        [n["summary"] for n in notices])
        for name in saved:
            self.assertLessEqual(len((name + PARTIAL).encode()), 255)


if __name__ == "__main__":
    unittest.main()
