"""The end of a run by a signal: the session ending (SIGTERM, SIGHUP) or Ctrl+C (SIGINT) ends
Zunelo like closing its last window, and what the page stored just before is there at the next
start."""

import os
import signal
import tempfile
import unittest

from harness import EngineCase, also_on_wayland, processes, report_script

STORE = """<script>
addEventListener('load', () => {
  const stamp = String(Date.now());
  document.cookie = 'kept=' + stamp + '; max-age=86400; path=/';
  localStorage.setItem('kept', stamp);
  const open = indexedDB.open('kept', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('values');
  open.onerror = () => report({failed: String(open.error)});
  open.onsuccess = () => {
    const done = open.result.transaction('values', 'readwrite');
    done.objectStore('values').put(stamp, 'kept');
    done.oncomplete = () => report({stored: stamp});
    done.onerror = () => report({failed: String(done.error)});
  };
});
</script>"""

READ = """<script>
addEventListener('load', () => {
  const cookie = (document.cookie.match(/(?:^|; )kept=([^;]*)/) || [])[1] || null;
  const open = indexedDB.open('kept', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('values');
  open.onerror = () => report({failed: String(open.error)});
  open.onsuccess = () => {
    const get = open.result.transaction('values').objectStore('values').get('kept');
    get.onsuccess = () => report({read: {cookie, storage: localStorage.getItem('kept'),
                                         indexed: get.result === undefined ? null : get.result}});
    get.onerror = () => report({failed: String(get.error)});
  };
});
</script>"""

HOLD_CLOSE = ("<!doctype html><meta charset=utf-8>{report}<script>"
              "addEventListener('load', async () => {{"
              "  const current = window.__ZUNELO__.window.getCurrentWindow();"
              "  await current.onCloseRequested((e) => e.preventDefault());"
              "  report({{ready: true}}); }});</script>")


def live_group_members(group):
    """Processes of the process group that have not ended: the shell's engine processes."""
    return [pid for pid, _, fields in processes()
            if fields[0] not in "ZX" and int(fields[2]) == group]


class EngineTest(EngineCase):
    def expect(self, key, timeout=90):
        report = self.server.report(timeout=timeout, match=lambda r: key in r or "failed" in r)
        self.assertNotIn("failed", report)
        return report

    def test_a_signal_right_after_the_page_stored_keeps_cookie_and_site_storage(self):
        # To the process alone (kill), or to its whole process group, the engine's processes
        # included: Ctrl+C in a terminal does that, and so does the session's end.
        cases = [(signal.SIGTERM, os.kill), (signal.SIGINT, os.killpg), (signal.SIGTERM, os.killpg)]
        for signum, send in cases:
            with self.subTest(signal=signum.name, to=send.__name__):
                shell = self.open_page("/store", STORE)
                stamp = self.expect("stored")["stored"]
                send(shell.proc.pid, signum)
                self.assertEqual(shell.wait_exit(60), 0)
                self.assertEqual(shell.own_stderr(), "")
                # The engine's processes wrote what they held and ended before the shell did.
                self.assertEqual(live_group_members(shell.proc.pid), [])

                reader = self.open_page("/read", READ)
                self.assertEqual(self.expect("read")["read"],
                                 {"cookie": stamp, "storage": stamp, "indexed": stamp})
                reader.close_window(reader.window())
                self.assertEqual(reader.wait_exit(60), 0)

    @also_on_wayland
    def test_each_signal_ends_with_zero_even_while_a_page_holds_the_close(self):
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        with open(os.path.join(folder, "hold.html"), "w", encoding="utf-8") as f:
            f.write(HOLD_CLOSE.format(report=report_script(self.server)))
        self.server.page("/plain", "<!doctype html><meta charset=utf-8>"
                         + report_script(self.server) + "<script>report({ready: true})</script>")
        cases = [
            (signal.SIGTERM, ["--url", "hold.html", "--app-dir", folder]),
            (signal.SIGHUP, ["--url", self.server.url("/plain")]),
            (signal.SIGINT, ["--url", self.server.url("/plain")]),
            (signal.SIGINT, ["--url", "hold.html", "--app-dir", folder]),
        ]
        for signum, args in cases:
            with self.subTest(signal=signum.name, page=args[1]):
                shell = self.start_shell(*args)
                self.expect("ready")
                shell.window()
                os.kill(shell.proc.pid, signum)
                self.assertEqual(shell.wait_exit(60), 0)
                self.assertEqual(shell.own_stderr(), "")
                self.assertEqual(shell.windows(), [])


if __name__ == "__main__":
    unittest.main()
