#!/usr/bin/env python3
"""Where a sequential small call's time goes, hop by hop: the messages between the web process
and the program's process, timed by the kernel.

Each program runs sequential small calls (or emissions of an event to one listener, each
started when the last one reached it); `perf record` takes the system calls that carry the
messages of the program's processes for a second. A call is one cycle from the web process's
request (the largest message it sends once per call) to the next one:

    to host      the web process sends the request, the program's process reads it
    host         the program's process reads the request, sends its first message back (the
                 answer, or for an event the script that calls the listener): the scheme or
                 message handler, everything the main loop does before it, and the engine's
                 own handling of both
    to page      that message is sent, the web process reads it
    page         the web process reads it, sends the next request (the engine settling the
                 call's promise or running the script, the page's scripts, the next start)

The engine's messages are the exits of sendmsg and recvmsg, with their sizes. A direct channel
(the shell's, or the bare-direct prototype's) is a socket of its own, written and read with
whichever of write, writev, sendto, sendmsg, read, readv, recvfrom and recvmsg it uses: a first
short recording of all of them, with their file descriptors, finds the socket on each side
(the web process's thread and descriptor that send the request, the program's thread and
descriptor that read first after it), and the measured one keeps only those two, the kernel
dropping the rest. On the direct path "host" runs from the channel thread's first read of the
request to its first write, and "page" holds the web process's main loop waking for the answer.

Medians and interquartile ranges over the cycles; perf's tracepoints add about a microsecond
a message (two events, entry and exit, on a direct channel). Needs perf
(scripts/bench_deps.sh) and root or perf_event_paranoid <= -1.

    ZUNELO_BIN_DIR=build/bench/bin /usr/bin/python3 bench/engine/hops.py [runs]

The shell runs on each of its paths (the direct channel, and forced onto the fetch to ipc:// and
the message channel with --call-path; a build without the direct channel on its fetch path, and
on the message channel behind a CSP that forbids ipc:). BENCH_BEFORE=DIR adds the shell of
another build's bin folder (the release build before a change) beside this one's, on its fetch
and message paths; HOPS_SECONDS sets the recording time.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile
import time

from common import Session, session_processes, table, warm_run
from programs import BARE_DIRECT, BARE_MESSAGE, BARE_REPLY, BARE_SCHEME, shell_paths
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

ENGINE_EVENTS = ("sendmsg", "recvmsg")
SENDS = ("write", "writev", "sendto", "sendmsg")
RECVS = ("read", "readv", "recvfrom", "recvmsg")
LINE = re.compile(r"\s*(\d+)/(\d+)\s+([\d.]+):\s+syscalls:sys_(enter|exit)_(\w+):\s*(\S*)(.*)")
FD = re.compile(r"\bfd(?::\s*|=)(0x[0-9a-f]+|\d+)")
HOPS = ("to host", "host", "to page", "page")
# eventfd's reads and writes: the wake-ups of every main loop, never a message.
WAKE_UP = 8


def threads(pids):
    """The thread ids of the processes `pids`."""
    found = []
    for pid in pids:
        try:
            found += [int(t) for t in os.listdir(f"/proc/{pid}/task")]
        except OSError:
            pass
    return found


def any_of(tids):
    return " || ".join(f"common_pid == {tid}" for tid in tids)


def record(seconds, events):
    """perf script's lines of the events (name, filter) for `seconds`. Recorded on every CPU
    with the filters in the kernel: events attached to threads instead would be switched in
    and out with every thread, slowing the calls measured."""
    with tempfile.NamedTemporaryFile(suffix=".data") as out:
        argv = ["perf", "record", "-a", "-q", "-o", out.name]
        for event, only in events:
            argv += ["-e", "syscalls:" + event, "--filter", only]
        subprocess.run(argv + ["--", "sleep", str(seconds)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return subprocess.run(["perf", "script", "-i", out.name, "-F", "pid,tid,time,event,trace"],
                              capture_output=True, text=True, errors="replace").stdout


def messages_of(text, pids, paired):
    """[(µs, side, "send" | "recv", bytes, tid, fd, call)] of the processes `pids` ({pid:
    side}), one per system call that moved bytes. `paired`: entries were recorded, and each
    exit is paired with its thread's entry, which gives the file descriptor; an exit whose
    entry the kernel dropped is not a message."""
    found = []
    entered = {}  # tid -> (call, fd)
    for line in text.splitlines():
        m = LINE.match(line)
        if not m or int(m.group(1)) not in pids:
            continue
        tid, call = int(m.group(2)), m.group(5)
        if m.group(4) == "enter":
            fd = FD.search(m.group(6) + m.group(7))
            entered[tid] = (call, int(fd.group(1), 0) if fd else None)
            continue
        fd = None
        if paired:
            pending = entered.pop(tid, None)
            if pending is None or pending[0] != call:
                continue
            fd = pending[1]
        size = int(m.group(6), 16)
        if size == 0 or size >= 1 << 63:  # nothing, or an error (EAGAIN)
            continue
        found.append((float(m.group(3)) * 1e6, pids[int(m.group(1))],
                      "send" if call in SENDS else "recv", size, tid, fd, call))
    return found


def request_size(messages):
    """The web process's request: of the sizes it sends about once a call, the largest."""
    sent = collections.Counter(size for _, side, way, size, *_ in messages
                               if side == "web" and way == "send")
    most = max(sent.values())
    return max(size for size, n in sent.items() if n >= 0.8 * most)


def cycles(messages, same_size=True):
    """{hop: [µs, ...]} and the cycle times, one entry per complete call. `same_size`: the
    program reads the request in one message of its size (the engine's); otherwise its first
    read after the request starts the host's hop."""
    size = request_size(messages)
    starts = [i for i, (_, side, way, n, *_) in enumerate(messages)
              if side == "web" and way == "send" and n == size]
    hops = {hop: [] for hop in HOPS}
    whole = []
    for a, b in zip(starts, starts[1:]):
        t0, t4 = messages[a][0], messages[b][0]
        stamps = [t0]
        wanted = [("program", "recv", size if same_size else None), ("program", "send", None),
                  ("web", "recv", None)]
        for t, side, way, n, *_ in messages[a + 1:b]:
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


def engine_messages(pids, seconds):
    tids = any_of(threads(pids))
    events = [(f"sys_exit_{call}", tids) for call in ENGINE_EVENTS]
    return messages_of(record(seconds, events), pids, False)


def channel_ends(messages):
    """((tid, fd, calls) of the web process's end, the same of the program's) of a direct
    channel: where the web process sends its requests, and where the program reads first
    after each."""
    sends = collections.Counter((tid, fd, n) for _, side, way, n, tid, fd, _ in messages
                                if side == "web" and way == "send" and n != WAKE_UP)
    most = max(sends.values())
    web_tid, web_fd, size = max((k for k, n in sends.items() if n >= 0.8 * most),
                                key=lambda k: k[2])
    votes = collections.Counter()
    waiting = False
    for _, side, way, n, tid, fd, _ in messages:
        if side == "web" and (tid, fd, n) == (web_tid, web_fd, size):
            waiting = True
        elif waiting and side == "program" and way == "recv" and n != WAKE_UP:
            votes[(tid, fd)] += 1
            waiting = False
    (host_tid, host_fd), _ = votes.most_common(1)[0]

    def calls(tid, fd):
        return sorted({c for _, _, _, _, t, f, c in messages if (t, f) == (tid, fd)})

    return (web_tid, web_fd, calls(web_tid, web_fd)), (host_tid, host_fd, calls(host_tid, host_fd))


def direct_messages(pids, seconds):
    """The messages on a direct channel's two ends: found in a short recording of every call
    that can carry them, then recorded alone."""
    tids = any_of(threads(pids))
    every = [(f"sys_{phase}_{call}", tids) for call in SENDS + RECVS
             for phase in ("enter", "exit")]
    ends = channel_ends(messages_of(record(0.3, every), pids, True))
    events = []
    for call in sorted({c for _, _, calls in ends for c in calls}):
        sides = [(tid, fd) for tid, fd, calls in ends if call in calls]
        events.append((f"sys_enter_{call}", " || ".join(
            f"(common_pid == {tid} && fd == {fd})" for tid, fd in sides)))
        # The wake-ups' exits are left out; others whose entry was left out are dropped here.
        events.append((f"sys_exit_{call}", f"({any_of(tid for tid, _ in sides)})"
                       f" && ret != {WAKE_UP}"))
    return messages_of(record(seconds, events), pids, True)


def measure(session, program, run_id, seconds, csp=None, workload="call", direct=False):
    with warm_run(session, program, run_id, PAGE_SCRIPT, csp, calls=1,
                  workload=workload) as shell:
        time.sleep(0.2)
        pids = {pid: kind for pid, kind, _ in session_processes(shell.proc.pid)
                if kind in ("program", "web")}
        if direct:
            return cycles(direct_messages(pids, seconds), same_size=False)
        return cycles(engine_messages(pids, seconds))


def median_iqr(values):
    q1, q3 = quartiles(values)
    return f"{median(values):.0f} ({q1:.0f}-{q3:.0f})"


def cases(blocked):
    """(name, program, CSP, workload, direct channel?) of every row: calls on every path,
    then events on the shell's first path and its fetch path."""
    shells = [(name, program, csp, "call", direct)
              for name, program, csp, direct in shell_paths(blocked)]
    events = [(name.replace(" (message channel)", "") + ": event to 1 listener", program, csp,
               "event", direct) for name, program, csp, direct in shell_paths(blocked)
              if "(message channel)" not in name]
    return (shells +
            [("bare-direct", BARE_DIRECT, None, "call", True),
             ("bare-echo (scheme fetch)", BARE_SCHEME, None, "call", False),
             ("bare-echo message", BARE_MESSAGE, None, "call", False),
             ("bare-echo reply", BARE_REPLY, None, "call", False)] +
            events + [("bare-echo: event to 1 listener", BARE_MESSAGE, None, "event", False)])


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    seconds = float(os.environ.get("HOPS_SECONDS", "1.0"))
    session = Session()
    rows_of = cases(f"connect-src 'self' {session.server.origin}")
    pooled = {name: ({hop: [] for hop in HOPS}, []) for name, *_ in rows_of}
    try:
        for i in range(runs):
            for k, (name, program, csp, workload, direct) in enumerate(rows_of):
                hops, whole = measure(session, program, f"{i}-{k}", seconds, csp, workload,
                                      direct)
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
