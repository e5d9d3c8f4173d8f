"""Downloads the panel starts, in the real engine: they land in the user's Download folder of a
fresh HOME, never overwrite a file, and the merchant is told through a desktop notification
(a python-dbusmock notification server on the test's private bus). A download that no click or
key press of the merchant's started waits for the merchant's answer in the window."""

import json
import os
import re
import time
import unittest
import urllib.parse

import a11y
from harness import EngineCase, run, wait_for
from notify_server import NotificationServer, start_server

APP_ID = "com.varten.app"
CSV = "pedido;valor\n41;12,50\n42;30,00\n"
ASK = "O painel quer baixar vários arquivos"
# The engine writes a download under its name and this suffix until it is complete.
PARTIAL = ".wkdownload"


def attachment(name, body=CSV):
    quoted = urllib.parse.quote(name, safe="")
    return (200, [("Content-Type", "application/octet-stream"),
                  ("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")], body)


# Forty hidden frames load attachments as soon as the page is up; later, on the server's word
# (GET /more says how many so far), the page clicks download links itself, one at a time (the
# engine keeps only the last of the links clicked at once). No click or key press of the
# merchant's is involved.
DRIVE_BY = """
<script>
addEventListener('load', () => {
  for (let i = 0; i < 40; i++) {
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = '/drive/' + i;
    document.body.appendChild(frame);
  }
  let made = 0;
  setInterval(async () => {
    if (made >= Number(await (await fetch('/more')).text())) return;
    const link = document.createElement('a');
    link.href = '/drive/late-' + made++;
    link.download = '';
    document.body.appendChild(link);
    link.click();
  }, 100);
  report({loaded: true});
});
addEventListener('keydown', (e) => {
  if (e.key === 'p') document.getElementById('plain').click();
});
</script>
<a id=plain download href=/exports/relatorio.csv>relatório</a>
"""

# Report exports the merchant clicks: a link, a script that saves what it made (a blob: link
# it clicks), and a script that fetches the report first; and a link the merchant saves from
# the context menu, whose right click the page takes for a download of its own. Each reports
# where it is.
EXPORTS = """
<style>body { margin: 0 } .export { display: block; height: 120px; font: 20px sans-serif }</style>
<a class=export id=link download href=/exports/relatorio.csv>relatório</a>
<div class=export id=made>pedidos do dia</div>
<div class=export id=fetched>pedidos do mês</div>
<a class=export id=linked href=/exports/linked.bin>notas fiscais</a>
<script>
document.getElementById('linked').addEventListener('contextmenu', () => {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = '/exports/taken.bin';
  document.body.appendChild(frame);
});
function save(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
}
document.getElementById('made').addEventListener('click', () => save('dia.csv', 'pedido;valor'));
document.getElementById('fetched').addEventListener('click', async () => {
  save('mes.csv', await (await fetch('/exports/slow')).text());
});
addEventListener('load', () => {
  const places = {};
  for (const el of document.querySelectorAll('.export')) {
    const box = el.getBoundingClientRect();
    places[el.id] = [box.x + box.width / 2, box.y + box.height / 2];
  }
  report({loaded: true, places});
});
</script>
"""

# Frames sandboxed without allow-downloads try every way to a download; each tells the page it
# tried. The page then adds one frame that may download, and tells the test.
SANDBOXED_FRAME = """<!doctype html><script>
function link(href, name) {
  const a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
addEventListener('load', () => {
  link('/sandbox/link.bin', 'link.bin');
  link(URL.createObjectURL(new Blob(['x'])), 'blob.bin');
  link('data:application/octet-stream,x', 'data.bin');
  window.open('/sandbox/opened.bin');
  const nested = document.createElement('iframe');
  nested.src = '/sandbox/nested.bin';
  document.body.appendChild(nested);
  parent.postMessage('tried', '*');
});
</script>"""
# A frame moving itself to a download, apart from the frame above: a navigation that starts
# stops the loads of the frame it leaves, its nested frame's among them.
MOVING_FRAME = """<!doctype html><script>
addEventListener('load', () => { location.href = '/sandbox/moved.bin'; });
</script>"""
SANDBOXING = """
<iframe sandbox="allow-scripts" src="/sandbox/frame"></iframe>
<iframe sandbox="allow-scripts allow-same-origin" src="/sandbox/frame"></iframe>
<iframe sandbox="allow-scripts" src="/sandbox/source.bin"></iframe>
<iframe sandbox="allow-scripts" src="/sandbox/moving"></iframe>
<iframe sandbox="allow-scripts allow-same-origin" src="/sandbox/moving"></iframe>
<script>
let tried = 0;
addEventListener('message', (e) => {
  if (e.data !== 'tried' || ++tried < 2) return;
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts allow-downloads');
  frame.src = '/sandbox/allowed.bin';
  document.body.appendChild(frame);
  report({tried});
});
</script>
"""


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

    def bar_button(self, shell, name):
        """Where the bar's button is, once the bar shows and the button takes clicks."""
        return wait_for(lambda: a11y.centre(shell, "push button", name, "sensitive"), 60,
                        f"the bar's button {name}")

    def click_at(self, point):
        run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"],
            self.display.env)

    def bars(self, shell):
        return [row for row in a11y.tree(shell) if row[1] == "info bar" and "showing" in row[3]]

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

    def test_hidden_frames_download_nothing_until_the_merchant_answers(self):
        for answer in ("Permitir", "Bloquear"):
            with self.subTest(answer=answer):
                self.drive_by(answer)

    def drive_by(self, answer):
        for name in self.listing():
            os.remove(os.path.join(self.home, "Downloads", name))
        self.server.requests.clear()
        self.server.routes["/more"] = (200, [], "0")
        drive_names = [f"drive-{i}.bin" for i in range(40)]
        for i in range(40):
            self.server.routes[f"/drive/{i}"] = attachment(drive_names[i])
        late = [f"late-{i}.bin" for i in range(3)]
        for i in range(3):
            self.server.routes[f"/drive/late-{i}"] = attachment(late[i])
        self.server.routes["/exports/relatorio.csv"] = (200, [("Content-Type", "text/csv")], CSV)
        notifications = NotificationServer(self.bus.address, capabilities=["body"])
        shell = self.open_page("/drive-by", DRIVE_BY, env_extra=a11y.BRIDGE_ON)
        try:
            self.server.report(match=lambda r: "loaded" in r)
            wait_for(lambda: all(self.server.hits(f"/drive/{i}") for i in range(40)),
                     what="the forty frames' requests")

            # One bar asks; nothing is written meanwhile, not even partly.
            button = self.bar_button(shell, answer)
            self.assertIn(ASK, a11y.showing(shell, "label"))
            self.assertEqual(len(self.bars(shell)), 1)
            self.assertEqual(self.listing(), [])
            self.assertEqual(notifications.notifications(), [])

            self.click_at(button)
            wait_for(lambda: not self.bars(shell), what="the bar to go")
            # The answer stands for the page: its later downloads are not asked about again.
            self.server.routes["/more"] = (200, [], "3")
            if answer == "Permitir":
                self.complete(drive_names + late)
                notices = wait_for(lambda: told_files(notifications.notifications()) >= 43
                                   and notifications.notifications(), 60,
                                   what="the notices of 43 downloads")
                self.assertEqual(told_files(notices), 43)
                self.assertTrue(all("concluído" in n["summary"] for n in notices))
                # Told together: a round of notices a while, never one per file.
                stamps = [when for when, text in notifications.logged()
                          if text.startswith("Notify")]
                self.assertEqual(len(stamps), len(notices))
                gaps = [b - a for a, b in zip(stamps, stamps[1:])]
                self.assertTrue(all(gap > 2.5 for gap in gaps), gaps)
            else:
                # Each later download was refused before its request went out (the engine
                # starts the request after telling us of the download).
                wait_for(lambda: all(self.server.hits(f"/drive/late-{i}") for i in range(3)),
                         what="the later downloads' requests")
                # The merchant's own export still goes through, and it alone.
                shell.keys(shell.window(), "p")
                self.complete(["relatorio.csv"])
                notifications.wait_notifications(1)
                self.assertEqual([n["summary"] for n in notifications.notifications()],
                                 ["Download concluído"])
                self.assertEqual(self.listing(), ["relatorio.csv"])
            self.assertFalse(self.bars(shell))
        finally:
            shell.kill()
            notifications.stop()

    def test_a_click_exports_at_once_without_asking(self):
        self.server.routes["/exports/relatorio.csv"] = (200, [("Content-Type", "text/csv")], CSV)
        for name in ("linked.bin", "taken.bin"):
            self.server.routes[f"/exports/{name}"] = attachment(name)

        def slow_report(handler):
            # The report takes the server a moment: the page saves it when it comes.
            time.sleep(1.0)
            return 200, [("Content-Type", "text/plain")], "pedido;valor\n"

        self.server.routes["/exports/slow"] = slow_report
        shell = self.open_page("/exports", EXPORTS, env_extra=a11y.BRIDGE_ON)
        places = self.server.report(match=lambda r: "loaded" in r)["places"]
        window = shell.window()
        saved = []
        for target, name in (("link", "relatorio.csv"), ("made", "dia.csv"),
                             ("fetched", "mes.csv")):
            with self.subTest(target=target):
                x, y = places[target]
                run(["xdotool", "mousemove", "--window", str(window), str(int(x)), str(int(y)),
                     "click", "1"], self.display.env)
                saved.append(name)
                self.complete(saved)
                self.assertFalse(self.bars(shell))
        with self.subTest(target="context menu"):
            x, y = places["linked"]
            run(["xdotool", "mousemove", "--window", str(window), str(int(x)), str(int(y)),
                 "click", "3"], self.display.env)
            saved.append("taken.bin")
            self.complete(saved)
            item = wait_for(lambda: a11y.centre(shell, "menu item", "Download Linked File"),
                            what="the context menu")
            self.click_at(item)
            saved.append("linked.bin")
            self.complete(saved)
            self.assertFalse(self.bars(shell))

    def test_frames_sandboxed_without_allow_downloads_save_nothing(self):
        self.server.page("/sandbox/frame", SANDBOXED_FRAME)
        self.server.page("/sandbox/moving", MOVING_FRAME)
        names = ("link", "opened", "nested", "moved", "source", "allowed")
        for name in names:
            self.server.routes[f"/sandbox/{name}.bin"] = attachment(f"{name}.bin")
        shell = self.open_page("/sandboxing", SANDBOXING, env_extra=a11y.BRIDGE_ON)
        self.server.report(match=lambda r: "tried" in r)
        # The frame allowed to download asks, as any download no click started; once the
        # merchant allows the page's downloads, the sandboxed frames still get none.
        self.click_at(self.bar_button(shell, "Permitir"))
        self.complete(["allowed.bin"])
        # The engine asks for what a sandboxed frame tries to download, and then drops it; the
        # request may reach the server after the page has reported its tries.
        for name in ("source", "nested", "moved"):
            wait_for(lambda: self.server.hits(f"/sandbox/{name}.bin"), what=f"the {name} request")
        self.assertEqual(self.listing(), ["allowed.bin"])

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
