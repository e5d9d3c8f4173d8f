#!/usr/bin/env python3
"""Prints how long a page waits for "notify" and how long until the server has the notification.

Runs the real shell under Xvfb on an app-origin page, with python-dbusmock's notification daemon
on a private session bus. Per round, in the same run:
  - one notify alone and one plain small invoke (is_permission_granted) for comparison;
  - 20 notifies in flight at once, and 20 plain invokes in flight at once.
The answer time is measured in the page; the arrival time is the server's own log stamp minus the
page's wall-clock start of the call (same machine, same clock). The page calls the bridge's
invoke with the record `new Notification` would send: the constructor's own promise is
unreachable (fire and forget) and the bridge object cannot be wrapped, and the constructor adds
only Object.assign and Object.freeze before the same invoke.

Usage: ZUNELO_BIN_DIR=build/x/bin python3 bench/notify_latency.py [rounds]
"""

import os
import re
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

from harness import (PageServer, SessionBus, Shell, VirtualDisplay, report_script,  # noqa: E402
                     wait_for)
from notify_server import NotificationServer  # noqa: E402

PAGE = """
<script>
const B = window.__ZUNELO_BRIDGE__;
const now = () => performance.timeOrigin + performance.now();
async function timed(make) {
  const start = now();
  await make();
  return {start, ms: now() - start};
}
const notify = (title) => B.invoke('plugin:notification|notify',
  {options: {title, body: 'bench'}});
const plain = () => B.invoke('plugin:notification|is_permission_granted', {});
async function burst(count, make) {
  const start = now();
  const ends = await Promise.all(Array.from({length: count}, (_, i) =>
    make(i).then(() => now() - start)));
  return {start, ms: ends};
}
addEventListener('load', async () => {
  const rounds = ROUNDS;
  for (let i = 0; i < 5; i++) await plain();  // warm-up
  const out = {solo: [], plain: [], burst: [], plainBurst: []};
  for (let r = 0; r < rounds; r++) {
    const soloTitle = 'solo ' + r;
    out.solo.push({title: soloTitle, ...await timed(() => notify(soloTitle))});
    out.plain.push(await timed(plain));
    const titles = Array.from({length: 20}, (_, i) => `burst ${r}.${i}`);
    out.burst.push({titles, ...await burst(20, (i) => notify(titles[i]))});
    out.plainBurst.push(await burst(20, () => plain()));
  }
  await report(out);
});
</script>
"""


def figures(values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    return (f"median {statistics.median(values):7.2f}  p90 {p90:7.2f}  max {values[-1]:7.2f}"
            f"  (n={len(values)})")


def arrivals(server):
    """Title -> the server's wall-clock time (ms) of its Notify call."""
    found = {}
    for when, text in server.logged():
        match = re.match(r'Notify "[^"]*" \d+ "[^"]*" "([^"]*)"', text)
        if match:
            found.setdefault(match.group(1), when * 1000)
    return found


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    display = VirtualDisplay()
    bus = SessionBus()
    pages = PageServer()
    home = tempfile.mkdtemp(prefix="zunelo-bench-")
    server = shell = None
    try:
        server = NotificationServer(bus.address)
        folder = os.path.join(home, "app")
        os.makedirs(folder)
        with open(os.path.join(folder, "page.html"), "w") as f:
            f.write("<!doctype html><meta charset=utf-8>" + report_script(pages)
                    + PAGE.replace("ROUNDS", str(rounds)))
        shell = Shell(display, bus, home, ["--url", "page.html", "--app-dir", folder])
        out = pages.report(timeout=300)
        expected = rounds * 21
        wait_for(lambda: len(arrivals(server)) >= expected, 120, "every notification")
        seen = arrivals(server)

        print(f"notify latency, {rounds} rounds (ms; answer = page's invoke promise resolves)")
        print("  answer, notify alone         ", figures([s["ms"] for s in out["solo"]]))
        print("  answer, plain invoke alone   ", figures([s["ms"] for s in out["plain"]]))
        print("  answer, notify 20 in flight  ",
              figures([ms for b in out["burst"] for ms in b["ms"]]))
        print("    last of 20 (whole burst)   ", figures([max(b["ms"]) for b in out["burst"]]))
        print("  answer, plain 20 in flight   ",
              figures([ms for b in out["plainBurst"] for ms in b["ms"]]))
        print("    last of 20 (whole burst)   ",
              figures([max(b["ms"]) for b in out["plainBurst"]]))
        print("  at server, notify alone      ",
              figures([seen[s["title"]] - s["start"] for s in out["solo"]]))
        print("  at server, 20 in flight      ",
              figures([seen[t] - b["start"] for b in out["burst"] for t in b["titles"]]))
        print("    last of 20 at server       ",
              figures([max(seen[t] for t in b["titles"]) - b["start"] for b in out["burst"]]))
    finally:
        if shell:
            shell.kill()
        if server:
            server.stop()
        pages.close()
        bus.close()
        display.close()
        shutil.rmtree(home, True)


if __name__ == "__main__":
    main()
