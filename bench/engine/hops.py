#!/usr/bin/env python3
"""Where a sequential small call's time goes, hop by hop: the engine's own messages between
the web process and the program's process, timed by the kernel.

Each program runs sequential small calls (or emissions of an event to one listener, each
started when the last one reached it); `perf record` takes the exits of sendmsg and recvmsg
(with their sizes) of every process on the machine for a second, and the messages of the
program's session are kept. A call is one cycle from the web process's request message (the
largest message it sends once per call) to the next one:

    to host      the web process sends the request, the program's process reads it
    host         the program's process reads the request, sends its first message back (the
                 answer, or for an event the script that calls the listener): the scheme or
                 message handler, everything the main loop does before it, and the engine's
                 own handling of both
    to page      that message is sent, the web process reads it
    page         the web process reads it, sends the next request (the engine settling the
                 call's promise or running the script, the page's scripts, the next start)

Medians and interquartile ranges over the cycles; perf's tracepoints add about a microsecond
a message. Needs perf (scripts/bench_deps.sh) and root or perf_event_paranoid <= -1.

    ZUNELO_BIN_DIR=build/bench/bin /usr/bin/python3 bench/engine/hops.py [runs]

HOPS_BEFORE=DIR adds the shell of another build's bin folder (a copy of build/bench/bin taken
before a change, say) beside this one's, on both paths; HOPS_SECONDS sets the recording time.
"""

import collections
import dataclasses
import os
import re
import subprocess
import sys
import tempfile
import time

from common import Session, session_processes, table, warm_run
from programs import BARE_MESSAGE, BARE_REPLY, BARE_SCHEME, ZUNELO
from records import median, quartiles

PAGE_SCRIPT = """
(async () => {
  const b = window.__bench;
  await b.ready;
  const send = window.__benchReport;
  const run = window.__BENCH_CONFIG__.run;
  let step = () => b.call('x');
  if (window.__BENCH_CONFIG__.workload === 'event') {
    // One listener; each emission starts when the last one has reached it.
    let reached = null;
    await b.listen(() => reached());
    step = () => new Promise((resolve) => {
      reached = resolve;
      b.emit({name: 'tick', count: 42});
    });
  }
  for (let i = 0; i < 300; i++) await step();
  await send({phase: 'warm', run});
  // Steps go on until the program is stopped.
  for (;;) await step();
})();
"""

EVENTS = "syscalls:sys_exit_sendmsg,syscalls:sys_exit_recvmsg"
LINE = re.compile(r"\s*(\d+)/\d+\s+([\d.]+):\s+"
                  r"syscalls:sys_exit_(sendmsg|recvmsg):\s+(0x[0-9a-f]+)")
HOPS = ("to host", "host", "to page", "page")


def record(pids, seconds, out):
    """perf's record of every message sent and read on the machine for `seconds`."""
    perf = subprocess.Popen(["perf", "record", "-a", "-q", "-o", out, "-e", EVENTS],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    perf.send_signal(2)
    perf.wait()
    text = subprocess.run(["perf", "script", "-i", out, "-F", "pid,tid,time,event,trace"],
                          capture_output=True, text=True).stdout
    messages = []  # (µs, side, "send" | "recv", bytes)
    for line in text.splitlines():
        m = LINE.match(line)
        if not m or int(m.group(1)) not in pids:
            continue
        size = int(m.group(4), 16)
        if size >= 1 << 63:  # an error (EAGAIN), not a message
            continue
        messages.append((float(m.group(2)) * 1e6, pids[int(m.group(1))], m.group(3)[:4], size))
    return messages


def request_size(messages):
    """The web process's request: of the sizes it sends about once a call, the largest."""
    sent = collections.Counter(size for _, side, way, size in messages
                               if side == "web" and way == "send")
    most = max(sent.values())
    return max(size for size, n in sent.items() if n >= 0.8 * most)


def cycles(messages):
    """{hop: [µs, ...]} and the cycle times, one entry per complete call."""
    size = request_size(messages)
    starts = [i for i, (_, side, way, n) in enumerate(messages)
              if side == "web" and way == "send" and n == size]
    hops = {hop: [] for hop in HOPS}
    whole = []
    for a, b in zip(starts, starts[1:]):
        t0, t4 = messages[a][0], messages[b][0]
        stamps = [t0]
        wanted = [("program", "recv", size), ("program", "send", None), ("web", "recv", None)]
        for t, side, way, n in messages[a + 1:b]:
            if not wanted:
                break
            w_side, w_way, w_size = wanted[0]
            if side == w_side and way == w_way and (w_size is None or n == w_size):
                stamps.append(t)
                wanted.pop(0)
        if wanted:
            continue  # a cycle whose answer did not come inside it
        stamps.append(t4)
        for hop, x, y in zip(HOPS, stamps, stamps[1:]):
            hops[hop].append(y - x)
        whole.append(t4 - t0)
    return hops, whole


def measure(session, program, run_id, seconds, csp=None, workload="call"):
    with warm_run(session, program, run_id, PAGE_SCRIPT, csp, calls=1,
                  workload=workload) as shell:
        time.sleep(0.2)
        pids = {pid: kind for pid, kind, _ in session_processes(shell.proc.pid)
                if kind in ("program", "web")}
        with tempfile.NamedTemporaryFile(suffix=".data") as out:
            return cycles(record(pids, seconds, out.name))


def median_iqr(values):
    q1, q3 = quartiles(values)
    return f"{median(values):.0f} ({q1:.0f}-{q3:.0f})"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    seconds = float(os.environ.get("HOPS_SECONDS", "1.0"))
    session = Session()
    blocked = f"connect-src 'self' {session.server.origin}"
    shells = [("zunelo", ZUNELO)]
    if os.environ.get("HOPS_BEFORE"):
        binary = os.path.join(os.environ["HOPS_BEFORE"], "zunelo-test-shell")
        shells.append(("zunelo before", dataclasses.replace(
            ZUNELO, argv=(binary,) + ZUNELO.argv[1:])))
    cases = ([(f"{name} (ipc fetch)", shell, None, "call") for name, shell in shells] +
             [("bare-echo (scheme fetch)", BARE_SCHEME, None, "call")] +
             [(f"{name} (message channel)", shell, blocked, "call") for name, shell in shells] +
             [("bare-echo message", BARE_MESSAGE, None, "call"),
              ("bare-echo reply", BARE_REPLY, None, "call")] +
             [(f"{name}: event to 1 listener", shell, None, "event") for name, shell in shells] +
             [("bare-echo: event to 1 listener", BARE_MESSAGE, None, "event")])
    pooled = {name: ({hop: [] for hop in HOPS}, []) for name, *_ in cases}
    try:
        for i in range(runs):
            for k, (name, program, csp, workload) in enumerate(cases):
                hops, whole = measure(session, program, f"{i}-{k}", seconds, csp, workload)
                for hop in HOPS:
                    pooled[name][0][hop] += hops[hop]
                pooled[name][1].extend(whole)
                print(f"  {name} run {i + 1}/{runs}: {len(whole)} calls", file=sys.stderr,
                      flush=True)
    finally:
        session.close()
    print(f"Sequential small calls and events, {runs} runs of {seconds:g} s each; median (IQR) "
          "in µs over the cycles, pooled")
    rows = []
    for name, (hops, whole) in pooled.items():
        if whole:
            rows.append([name, len(whole), median_iqr(whole)] +
                        [median_iqr(hops[hop]) for hop in HOPS])
    table(["", "calls", "call"] + list(HOPS), rows)


if __name__ == "__main__":
    main()
