"""The browser profile in the real engine is the user's alone: after a run the data folder is
0700 and nothing the engine wrote in it is open to group or others, whether the folder is new or
an earlier version left it open. Links in it are not followed, and the merchant's downloads keep
the user's usual modes."""

import os
import shutil
import stat
import unittest

from harness import EngineCase, wait_for
from notify_server import start_server

DATA = ("data", "com.varten.app")

# Stores what a login leaves (a cookie, local storage, IndexedDB), then says so; 'p' exports.
PAGE = """
<a id=export download href=/relatorio.csv>relatório</a>
<script>
addEventListener('load', async () => {
  document.cookie = 'sessao=abc123; max-age=86400';
  localStorage.setItem('pedidos', '41,42');
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('painel', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('pedidos');
    open.onerror = reject;
    open.onsuccess = () => {
      const tx = open.result.transaction('pedidos', 'readwrite');
      tx.objectStore('pedidos').put('entregue', 41);
      tx.oncomplete = resolve;
    };
  });
  report({stored: true});
});
addEventListener('keydown', (e) => {
  if (e.key === 'p') document.getElementById('export').click();
});
</script>
"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def open_to_others(folder):
    """(path, mode) of everything in the folder that group or others may reach."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if not os.path.islink(path) and mode(path) & 0o077:
                found.append((os.path.relpath(path, folder), oct(mode(path))))
    return found


class EngineTest(EngineCase):
    maxDiff = None

    def test_the_profile_is_the_users_alone_after_a_run(self):
        data = os.path.join(self.home, *DATA)
        downloads = os.path.join(self.home, "Downloads")
        outside = os.path.join(self.home, "outside")
        os.makedirs(os.path.join(outside, "dir"))
        for path in (os.path.join(outside, "file"), os.path.join(outside, "dir", "inner")):
            with open(path, "w") as f:
                f.write("x")
            os.chmod(path, 0o644)
        umask = os.umask(0)
        os.umask(umask)
        self.server.routes["/relatorio.csv"] = (200, [("Content-Type", "text/csv")], "a;b\n")
        start_server(self)  # hears of the export

        def left_open():
            # What an earlier version left: the folder, its files and folders open to all,
            # and links out of it.
            os.makedirs(os.path.join(data, "old"))
            for name in ("old.sqlite", os.path.join("old", "old.sqlite")):
                with open(os.path.join(data, name), "w") as f:
                    f.write("x")
                os.chmod(os.path.join(data, name), 0o644)
            os.chmod(os.path.join(data, "old"), 0o755)
            os.chmod(data, 0o755)
            os.symlink(os.path.join(outside, "file"), os.path.join(data, "link-to-file"))
            os.symlink(os.path.join(outside, "dir"), os.path.join(data, "link-to-dir"))

        for case, prepare in (("new", lambda: None), ("left open", left_open)):
            with self.subTest(case=case):
                shutil.rmtree(data, ignore_errors=True)
                shutil.rmtree(downloads, ignore_errors=True)
                prepare()
                shell = self.open_page("/panel", PAGE)
                self.server.report(match=lambda r: "stored" in r)
                self.assertEqual(mode(data), 0o700)
                window = shell.window()
                shell.keys(window, "p")
                saved = os.path.join(downloads, "relatorio.csv")
                wait_for(lambda: os.listdir(downloads) == ["relatorio.csv"] if
                         os.path.isdir(downloads) else False, what="the export")
                shell.close_window(window)
                self.assertEqual(shell.wait_exit(), 0)

                self.assertEqual(mode(data), 0o700)
                self.assertIn("cookies.sqlite", os.listdir(data))
                self.assertEqual(open_to_others(data), [])
                # Nothing outside the profile changed, through its links or otherwise.
                self.assertEqual([mode(os.path.join(outside, p)) for p in ("file", "dir",
                                  os.path.join("dir", "inner"))], [0o644, 0o755, 0o644])
                # The merchant's files keep the user's usual modes.
                self.assertEqual(mode(saved), 0o666 & ~umask)
                self.assertEqual(mode(downloads), 0o755 & ~umask)


if __name__ == "__main__":
    unittest.main()
