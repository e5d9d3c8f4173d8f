"""Shared pieces of the real-engine benchmarks: where the binaries are, the virtual display
(reused from tests/engine/harness.py), starting a program for one run, process-tree memory and
the statistics."""

import contextlib
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("ZUNELO_BIN_DIR") or os.path.join(REPO, "build", "bench", "bin")
# The harness reads ZUNELO_BIN_DIR when it is imported.
os.environ["ZUNELO_BIN_DIR"] = BIN_DIR
# The harness would pass it to every program it starts: here each program names its own path.
os.environ.pop("ZUNELO_TEST_CALL_PATH", None)
sys.path.insert(0, os.path.join(REPO, "tests", "engine"))

import harness  # noqa: E402

PAGES = os.path.join(REPO, "bench", "pages")
TEST_SHELL = os.path.join(BIN_DIR, "zunelo-test-shell")


def check_binaries(*paths):
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        sys.exit("missing: " + ", ".join(missing) + " (run scripts/bench.sh, which builds them)")


class Session:
    """One virtual display, session bus and loopback page server for a whole benchmark run,
    and a folder served at the shell's app origin."""

    def __init__(self):
        self.display = harness.VirtualDisplay()
        self.bus = harness.SessionBus()
        self.server = harness.PageServer()
        self.app_dir = tempfile.mkdtemp(prefix="zunelo-bench-app-")

    def close(self):
        shutil.rmtree(self.app_dir, True)
        self.server.close()
        self.bus.close()
        self.display.close()

    def serve(self, program, name, html):
        """Serves a page where program will look for it; returns what to start it on."""
        if program.app_origin:
            with open(os.path.join(self.app_dir, name), "w", encoding="utf-8") as f:
                f.write(html)
            return name
        self.server.page("/" + name, html)
        return self.server.url("/" + name)

    def start(self, program, page, home):
        command = program.command(page, self.app_dir)
        return harness.Shell(self.display, self.bus, home, command[1:], binary=command[0],
                             env_extra=dict(program.env))


class Run:
    """One process of one program with a fresh HOME and XDG folders; kills its whole session
    on leaving."""

    def __init__(self, session, program, page):
        self.home = tempfile.mkdtemp(prefix="zunelo-bench-")
        self.shell = session.start(program, page, self.home)

    def __enter__(self):
        return self.shell

    def __exit__(self, *exc):
        self.shell.kill()
        shutil.rmtree(self.home, True)


# Given to a page's own script: window.__benchReport(value) posts value to the driver.
REPORT_FUNCTION = ("window.__benchReport = (value) => fetch(window.__BENCH_CONFIG__.reportUrl,"
                   " {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});")


def bench_page(session, config, csp=None, title="bench", script=None):
    """The workload page: config, the adapters of our own programs, the workloads (or
    `script` in their place, with window.__benchReport)."""
    config = dict(config, reportUrl=session.server.url("/report"))
    head = f"<!doctype html><meta charset=utf-8><title>{title}</title>"
    if csp:
        head += f'<meta http-equiv="Content-Security-Policy" content="{csp}">'
    scripts = [f"window.__BENCH_CONFIG__ = {json.dumps(config)};"]
    for name in ("adapters.js",) if script else ("adapters.js", "workloads.js"):
        with open(os.path.join(PAGES, name), encoding="utf-8") as f:
            scripts.append(f.read())
    if script:
        scripts += [REPORT_FUNCTION, script]
    return head + "".join(f"<script>{s}</script>" for s in scripts)


def rotated(programs, index):
    """The programs in the order of run `index`: each run starts with the next one, so that
    the drift of a shared machine falls on all of them alike."""
    k = index % len(programs)
    return list(programs[k:]) + list(programs[:k])


def session_processes(sid):
    """(pid, kind, /proc stat fields after the name) of the session's live processes; kind is
    "program" (the session leader), "web", "network" or "other"."""
    for pid, name, fields in harness.processes():
        if int(fields[3]) != sid:
            continue
        kind = ("program" if pid == sid else "web" if "WebProces" in name
                else "network" if "NetworkPr" in name else "other")
        yield pid, kind, fields


def session_pids(sid):
    """Every live process whose session is sid (the shells are started as session leaders,
    so this is the program and the engine's child processes)."""
    return [pid for pid, _, _ in session_processes(sid)]


@contextlib.contextmanager
def warm_run(session, program, run_id, script, csp=None, **config):
    """One process of program on a page of `script`, yielded once the page has reported
    {phase: "warm", run: run_id}; its config has the adapter, the run and `config`."""
    config = dict(config, adapter=program.adapter, run=run_id)
    served = session.serve(program, f"{run_id}.html",
                           bench_page(session, config, csp, script=script))
    with Run(session, program, served) as shell:
        session.server.report(timeout=120, match=lambda r: r.get("run") == run_id and
                              r.get("phase") == "warm")
        yield shell


def tree_memory(sid):
    """(Pss total kB, VmRSS total kB, process names) of the session's processes."""
    pss = rss = 0
    names = []
    for pid in session_pids(sid):
        pss += harness.proc_kb(pid, "Pss", "smaps_rollup", default=0)
        rss += harness.proc_kb(pid, "VmRSS", default=0)
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return pss, rss, sorted(names)


def table(header, rows):
    """Prints rows under header in aligned columns."""
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).rjust(w) if i else str(c).ljust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))
