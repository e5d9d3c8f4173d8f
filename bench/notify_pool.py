"""Does a burst of notifications, or a notification server that never answers, slow down the
other asynchronous commands? Prints the median answer time of a plain invoke
(is_permission_granted, which runs on the command pool) alone, with 20 notifies in flight to
python-dbusmock's notification daemon, and with 20 in flight to a server that takes every call
and never answers.

    python3 bench/notify_pool.py [rounds]

Uses the debug build's test shell unless ZUNELO_BIN_DIR names another bin folder. Figures
only: nothing is asserted.
"""

import json
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

from harness import PageServer, SessionBus, Shell, VirtualDisplay, report_script  # noqa: E402
from notify_server import NotificationServer, SilentServer  # noqa: E402

PAGE = """<!doctype html><meta charset=utf-8>{report}
<script>
const B = window.__ZUNELO_BRIDGE__;
const notify = (i) => B.invoke('plugin:notification|notify', {{options: {{title: 'n' + i}}}});
const plain = () => B.invoke('plugin:notification|is_permission_granted', {{}});
async function timed() {{ const t = performance.now(); await plain(); return performance.now() - t; }}
addEventListener('load', async () => {{
  for (let i = 0; i < 5; i++) await plain();
  const alone = [], burst = [];
  for (let r = 0; r < {rounds}; r++) alone.push(await timed());
  for (let r = 0; r < {rounds}; r++) {{
    const sent = Array.from({{length: 20}}, (_, i) => notify(r * 20 + i));
    burst.push(await timed());
    await Promise.all(sent);
  }}
  report({{alone, burst}});
}});
</script>"""


def measure(server_kind, rounds):
    display, bus, pages = VirtualDisplay(), SessionBus(), PageServer()
    home = tempfile.mkdtemp(prefix="notify-pool-")
    server = NotificationServer(bus.address) if server_kind == "mock" else SilentServer(bus.address)
    app = os.path.join(home, "app")
    os.makedirs(app)
    with open(os.path.join(app, "page.html"), "w", encoding="utf-8") as f:
        f.write(PAGE.format(report=report_script(pages), rounds=rounds))
    shell = Shell(display, bus, home, ["--url", "page.html", "--app-dir", app])
    try:
        return pages.report(timeout=600)
    finally:
        shell.kill()
        server.stop()
        pages.close()
        bus.close()
        display.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    rows = []
    for kind in ("mock", "silent"):
        got = measure(kind, rounds)
        rows.append((kind, statistics.median(got["alone"]), statistics.median(got["burst"]),
                     max(got["burst"])))
    print(f"plain invoke, median of {rounds} (ms)   alone   20 notifies in flight   (max)")
    for kind, alone, burst, worst in rows:
        name = "dbusmock server" if kind == "mock" else "server never answers"
        print(f"{name:<34}{alone:8.2f}{burst:12.2f}{' ' * 13}{worst:8.2f}")
    print(json.dumps(rows))


if __name__ == "__main__":
    main()
