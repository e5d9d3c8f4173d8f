"""Process and disk faults in the real engine: a killed web process, a flood of notifications
with nobody to show them, and a data folder on a read-only or full disk."""

import os
import signal
import tempfile
import unittest

from harness import MAIN_TITLE, EngineCase, also_on_wayland, processes, report_script, wait_for

DATA_FOLDER = "com.varten.app"

LOADED_JS = """
<script>
const B = window.__ZUNELO_BRIDGE__;
async function title() {
  try { return {ok: await B.invoke('plugin:window|title', {})}; }
  catch (e) { return {err: e}; }
}
</script>
"""


def children(pid):
    """Direct children of pid, from /proc."""
    return [child for child, _, fields in processes() if int(fields[1]) == pid]


def web_processes(root):
    """The engine's web content processes under root (through any sandbox wrapper)."""
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children(pid):
            todo.append(child)
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
    return sorted(found)


# (case, shell commands run in a private mount namespace before the shell starts, with
# {parent} the data folder's parent and {folder} the data folder, the report that must follow
# "Failed to setup app: "). A folder left by an earlier run must not let the shell run on
# without a profile it can keep.
READ_ONLY = "mount --bind {parent} {parent} && mount -o remount,bind,ro {parent}"
FULL_TMPFS = "mount -t tmpfs -o size=256k tmpfs {parent}"
FILL = "(dd if=/dev/zero of={parent}/fill bs=4k 2>/dev/null; true)"
DISKS = [
    ("read-only disk, no folder yet", "rm -rf {folder} && " + READ_ONLY,
     "failed to create the data folder {folder}: Read-only file system"),
    ("read-only disk, folder of an earlier run", "mkdir -p {folder} && " + READ_ONLY,
     "the data folder {folder} is not writable: Read-only file system"),
    ("full disk, no folder yet", FULL_TMPFS + " && " + FILL,
     "the data folder {folder} is not writable: No space left on device"),
    ("full disk, folder of an earlier run", FULL_TMPFS + " && mkdir {folder} && " + FILL,
     "the data folder {folder} is not writable: No space left on device"),
]


class EngineTest(EngineCase):
    def start_local(self, html):
        folder = tempfile.mkdtemp(prefix="app-", dir=self.home)
        with open(os.path.join(folder, "page.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><meta charset=utf-8>" + report_script(self.server)
                    + LOADED_JS + html)
        return self.start_shell("--url", "page.html", "--app-dir", folder)

    @also_on_wayland
    def test_a_killed_web_process_comes_back_with_a_working_bridge(self):
        # Calls stay in flight when the process dies: their answers find no page.
        shell = self.start_local(
            "<script>addEventListener('load', async () => {"
            "  await report({tag: 'loaded', title: await title()});"
            "  const lane = async () => { for (;;) await title(); };"
            "  for (let i = 0; i < 20; i++) lane(); });</script>")

        def loaded(what):
            report = self.server.report(timeout=90, match=lambda r: r.get("tag") == "loaded")
            self.assertEqual(report["title"], {"ok": MAIN_TITLE}, what)

        loaded("first load")
        for kill in ("first kill", "second kill"):
            victims = wait_for(lambda: web_processes(shell.proc.pid), what="the web process")
            for pid in victims:
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not set(victims) & set(web_processes(shell.proc.pid)),
                     what="the killed web process to go")
            loaded(f"load after the {kill}")
        self.assertTrue(shell.running())
        self.assertEqual(len(shell.windows()), 1)
        self.assertEqual(shell.own_stderr(), "")

    def test_a_thousand_notifications_without_a_server_all_answer_null(self):
        # The private session bus has no notification server: every toast fails, unreported.
        shell = self.start_local(
            "<script>addEventListener('load', async () => {"
            "  const answers = await Promise.all(Array.from({length: 1000}, (_, i) =>"
            "    B.invoke('plugin:notification|notify', {options: {title: 'n' + i, body: 'b'}})"
            "      .then((v) => JSON.stringify(v), (e) => 'error ' + e)));"
            "  const counts = {};"
            "  for (const a of answers) counts[a] = (counts[a] || 0) + 1;"
            "  report({tag: 'notified', counts, after: await title()}); });</script>")
        report = self.server.report(timeout=150, match=lambda r: r.get("tag") == "notified")
        self.assertEqual(report["counts"], {"null": 1000})
        self.assertEqual(report["after"], {"ok": MAIN_TITLE})
        # Toast jobs still queued must not hold the exit back.
        shell.close_window(shell.window())
        self.assertEqual(shell.wait_exit(60), 0)
        self.assertEqual(shell.own_stderr(), "")

    def test_a_data_folder_on_a_read_only_or_full_disk_ends_with_101_and_a_report(self):
        parent = os.path.join(self.home, "data")  # XDG_DATA_HOME of every shell
        names = {"parent": parent, "folder": os.path.join(parent, DATA_FOLDER)}
        os.makedirs(parent, exist_ok=True)
        for case, setup, report in DISKS:
            with self.subTest(case):
                shell = self.start_shell(
                    "--url", self.server.url("/never"),
                    wrapper=["unshare", "-m", "sh", "-c",
                             setup.format(**names) + ' && exec "$0" "$@"'])
                self.assertEqual(shell.wait_exit(60), 101, shell.stderr())
                self.assertIn("Failed to setup app: " + report.format(**names),
                              shell.own_stderr())
                self.assertEqual(self.server.hits("/never"), [])
                self.assertEqual(shell.windows(), [])


if __name__ == "__main__":
    unittest.main()
