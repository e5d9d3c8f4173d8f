"""The web process the pages run in: inside the engine's sandbox when asked (the product leaves
it off), and with a direct channel to the host that it asks for as each page is made; a host that refuses it leaves the pages calling
by the endpoint, as they always could."""

import os
import signal

from harness import MAIN_TITLE, EngineCase, processes, wait_for
from test_bridge import CALLS_JS, EngineTest as BridgeCase

# Ahead of the bridge in every document: the page transport takes the direct channel's function
# and deletes it, so a test that calls it takes it first.
GRAB_JS = "window.__direct = window.__zuneloDirect;"

# Calls the direct channel's function by itself and the bridge's invoke, and reports both.
GRABBED_PAGE = CALLS_JS + """<script>
async function direct(command, head, body) {
  try { return {ok: await window.__direct(command, head, body)}; }
  catch (e) { return {err: e}; }
}
addEventListener('load', async () => {
  report({tag: 'grabbed', type: typeof window.__direct,
          direct: await direct('plugin:window|title', 'Content-Type: application/json', '{}'),
          invoke: await outcome('plugin:window|title', {}), warnings});
});
</script>"""


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


class EngineTest(EngineCase):
    app_dir = BridgeCase.app_dir
    start_local = BridgeCase.start_local
    tagged = BridgeCase.tagged

    def grab_args(self):
        return self.early_script_args(GRAB_JS, "grab.js")

    def web_processes(self, shell):
        """(pid, parent pid) of the shell's web processes."""
        return [(pid, int(fields[1])) for pid, name, fields in processes()
                if name.startswith("WebKitWebProces") and int(fields[3]) == shell.proc.pid]

    def test_the_web_process_runs_inside_the_engines_sandbox_and_its_channel_answers_there(self):
        shell = self.start_local(GRABBED_PAGE, *self.grab_args(), "--sandbox", "on")
        report = self.tagged("grabbed")
        self.assertEqual(report["type"], "function")
        # The host's own refusal, as JSON text: the call went over the channel and back.
        self.assertEqual(report["direct"], {"err": '"missing Zunelo-Invoke-Key header"'})
        self.assertEqual(report["invoke"], {"ok": MAIN_TITLE})
        (web, parent), = self.web_processes(shell)
        names = {pid: name for pid, name, _ in processes()}
        self.assertEqual(names.get(parent), "bwrap")
        for kind in ("mnt", "net", "pid"):
            self.assertNotEqual(namespace(web, kind), namespace(shell.proc.pid, kind), kind)

    def test_a_web_process_started_again_asks_for_a_channel_of_its_own(self):
        shell = self.start_local(GRABBED_PAGE, *self.grab_args())
        self.tagged("grabbed")
        # Outside the sandbox, as the product runs it: the shell starts its web processes itself.
        (_, parent), = self.web_processes(shell)
        self.assertEqual(parent, shell.proc.pid)
        for _ in range(2):
            (web, _), = self.web_processes(shell)
            self.server.clear_reports()
            os.kill(web, signal.SIGKILL)
            # The page is loaded again in a new web process, whose channel answers.
            report = self.tagged("grabbed")
            self.assertEqual(report["direct"], {"err": '"missing Zunelo-Invoke-Key header"'})
            self.assertEqual(report["invoke"], {"ok": MAIN_TITLE})
            wait_for(lambda: all(pid != web for pid, _ in self.web_processes(shell)),
                     what="the killed web process gone")

    def test_a_web_process_refused_a_channel_calls_by_the_endpoint(self):
        self.start_local(GRABBED_PAGE, *self.grab_args(), "--call-path", "fetch")
        report = self.tagged("grabbed")
        self.assertEqual(report["type"], "function")
        # 0: not sent, the page's transport is to take another path.
        self.assertEqual(report["direct"], {"err": 0})
        self.assertEqual(report["invoke"], {"ok": MAIN_TITLE})
        self.assertEqual(report["warnings"], [])
