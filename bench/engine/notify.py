"""How long a page waits for "notify", and how long until the desktop's notification server has
the notification, with python-dbusmock's notification daemon on the run's session bus.

The shell runs an app-origin page: first rounds of one notify alone and one plain small invoke
(is_permission_granted) for comparison, then rounds of 20 notifies in flight at once. Then
whether notifications hold up other commands: a plain invoke sent right behind 20 notifies (it
waits its turn in the engine's queue of requests), the same right behind 20 plain invokes (that
queue alone, the reference), and a plain invoke sent once 20 notifies were answered while their
notifications are still on their way to the server; the last again with a server that takes
every call and never answers. Answer times are
measured in the page; the arrival is the server's own log stamp minus the page's wall-clock
start of the call (one machine, one clock). The page calls the bridge's invoke with the record
`new Notification` sends: the constructor's own promise is unreachable (fire and forget), and
the constructor adds only Object.assign and Object.freeze before the same invoke.
"""

import re

from common import Run, harness
from notify_server import NotificationServer, SilentServer
from programs import PEERS, ZUNELO
from records import Group

# What both pages use: the calls, and the hold-ups of a plain invoke: right behind 20 notifies,
# right behind 20 plain invokes, and after 20 notifies were answered (their notifications on
# their way to the server).
HELPERS = """const B = window.__ZUNELO_BRIDGE__;
const now = () => performance.timeOrigin + performance.now();
const notify = (title) => B.invoke('plugin:notification|notify',
  {options: {title, body: 'bench'}});
const plain = () => B.invoke('plugin:notification|is_permission_granted', {});
const twenty = (make) => Array.from({length: 20}, (_, i) => make(i));
async function holdUps(run, rounds) {
  const out = {behindNotifies: [], behindPlain: [], whileSending: []};
  for (let r = 0; r < rounds; r++) {
    const sent = twenty((i) => notify(`held ${run}.${r}.${i}`));
    out.behindNotifies.push((await timed(plain)).ms);
    await Promise.all(sent);
    const queued = twenty(plain);
    out.behindPlain.push((await timed(plain)).ms);
    await Promise.all(queued);
    await Promise.all(twenty((i) => notify(`sending ${run}.${r}.${i}`)));
    out.whileSending.push((await timed(plain)).ms);
  }
  return out;
}
async function timed(make) {
  const start = now();
  await make();
  return {start, ms: now() - start};
}
"""

PAGE = """<!doctype html><meta charset=utf-8>{report}
<script>
{helpers}addEventListener('load', async () => {{
  for (let i = 0; i < 5; i++) await plain();
  const out = {{run: {run}, solo: [], plain: [], burst: []}};
  // Every notify alone comes before the bursts: toast jobs run one after another, so a notify
  // right after a burst would wait behind its jobs.
  for (let r = 0; r < {rounds}; r++) {{
    const title = 'solo {run}.' + r;
    out.solo.push({{title, ...await timed(() => notify(title))}});
    out.plain.push(await timed(plain));
  }}
  for (let r = 0; r < {rounds}; r++) {{
    const titles = Array.from({{length: 20}}, (_, i) => `burst {run}.${{r}}.${{i}}`);
    const start = now();
    const ms = await Promise.all(titles.map((t) => notify(t).then(() => now() - start)));
    out.burst.push({{titles, start, ms}});
  }}
  Object.assign(out, await holdUps('{run}', {rounds}));
  await report(out);
}});
</script>
"""

ALONE, PLAIN, BURST, AT_SERVER, BURST_AT_SERVER = (
    "notify: answer, alone", "notify: plain invoke answer, for comparison",
    "notify: answer, 20 in flight", "notify: at the server, alone",
    "notify: at the server, 20 in flight")
BEHIND_NOTIFIES, BEHIND_PLAIN, WHILE_SENDING, SILENT = (
    "plain invoke right behind 20 notifies", "plain invoke right behind 20 plain invokes",
    "plain invoke while 20 notifications go out", "the same, server never answers")
HOLD_UPS = {"behindNotifies": BEHIND_NOTIFIES, "behindPlain": BEHIND_PLAIN,
            "whileSending": WHILE_SENDING}

# Only the hold-ups, against a server that never answers.
SILENT_PAGE = """<!doctype html><meta charset=utf-8>{report}
<script>
{helpers}addEventListener('load', async () => {{
  for (let i = 0; i < 5; i++) await plain();
  const out = {{silent: true, whileSending: []}};
  for (let r = 0; r < {rounds}; r++) {{
    await Promise.all(twenty((i) => notify(`silent ${{r}}.${{i}}`)));
    out.whileSending.push((await timed(plain)).ms);
  }}
  await report(out);
}});
</script>
"""


def _arrivals(server):
    """Title -> the server's wall-clock time (ms) of its Notify call."""
    found = {}
    for when, text in server.logged():
        match = re.match(r'Notify "[^"]*" \d+ "[^"]*" "([^"]*)"', text)
        if match:
            found.setdefault(match.group(1), when * 1000)
    return found


def run(session, options, log):
    group = Group("notify")
    for name in (ALONE, PLAIN, BURST, AT_SERVER, BURST_AT_SERVER, BEHIND_NOTIFIES, BEHIND_PLAIN,
                 WHILE_SENDING, SILENT):
        group.workload(name, "ms")
    programs = group.available((ZUNELO,))
    for peer in PEERS:
        for name in group.workloads:
            group.not_applicable(name, peer, "no notifications")
    if not programs:
        return group
    server = NotificationServer(session.bus.address)
    try:
        for i in range(options.notify_runs):
            page = session.serve(ZUNELO, "notify.html", PAGE.format(
                report=harness.report_script(session.server), helpers=HELPERS, run=i,
                rounds=options.rounds))
            # The answer comes before the notification reaches the server: the shell keeps
            # running until every one has arrived.
            with Run(session, ZUNELO, page):
                out = session.server.report(timeout=300, match=lambda r: r.get("run") == i)
                expected = {s["title"] for s in out["solo"]} | {
                    t for b in out["burst"] for t in b["titles"]}
                seen = harness.wait_for(
                    lambda: (lambda a: a if expected <= a.keys() else None)(_arrivals(server)),
                    120, "every notification at the server")
            for s in out["solo"]:
                group.add(ALONE, ZUNELO, s["ms"])
                group.add(AT_SERVER, ZUNELO, seen[s["title"]] - s["start"])
            for p in out["plain"]:
                group.add(PLAIN, ZUNELO, p["ms"])
            for b in out["burst"]:
                for title, ms in zip(b["titles"], b["ms"]):
                    group.add(BURST, ZUNELO, ms)
                    group.add(BURST_AT_SERVER, ZUNELO, seen[title] - b["start"])
            for key, name in HOLD_UPS.items():
                for ms in out[key]:
                    group.add(name, ZUNELO, ms)
            log(f"  notify run {i + 1}/{options.notify_runs} done")
    finally:
        server.stop()
    server = SilentServer(session.bus.address)
    try:
        page = session.serve(ZUNELO, "notify-silent.html", SILENT_PAGE.format(
            report=harness.report_script(session.server), helpers=HELPERS,
            rounds=options.rounds * 4))
        with Run(session, ZUNELO, page):
            out = session.server.report(timeout=300, match=lambda r: r.get("silent"))
        for ms in out["whileSending"]:
            group.add(SILENT, ZUNELO, ms)
        log("  notify run against a silent server done")
    finally:
        server.stop()
    return group
