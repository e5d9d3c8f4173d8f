#!/usr/bin/env python3
"""Runs the web-platform-tests for Notification in Zunelo and in a plain WebKitGTK page.

    python3 tests/wpt/run.py SUITE_DIR [--engines zunelo,plain] [--only TEXT] [--out DIR]

SUITE_DIR holds the suite's files (README.md beside this file says which, and how to get them);
they are checked against the table of the README first, and nothing is fetched while running. Each test
file is loaded on its own: in the test shell at the app origin (zunelo://localhost/, the folder
served with --app-dir) and in wpt-plain-page from the loopback server. resources/
testharnessreport.js is replaced by reporter.js, which posts every subtest back. Both engines
run side by side, each with its own virtual display, session bus and notification server; the
files of one engine run one after another, each with a fresh home and profile.

Written to OUT (build/debug/test-artifacts/wpt by default): results.json (everything reported),
table.md (subtests passed per file and the totals, also printed) and zunelo-failures.txt
(Zunelo's failing subtests with their messages, by file).
"""

import argparse
import json
import mimetypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "engine"))

from harness import (ARTIFACTS, BIN_DIR, TEST_SHELL, PageServer, SessionBus,  # noqa: E402
                     Shell, VirtualDisplay)
from notify_server import NotificationServer  # noqa: E402

PLAIN_PAGE = os.path.join(BIN_DIR, "wpt-plain-page")
README = os.path.join(HERE, "README.md")

# How long the harness of a file without a timeout of its own (explicit_timeout) may wait before
# the reporter times it out: the harness's own "normal" timeout.
EXPLICIT_WAIT_MS = 10000
# How long the runner waits for a file's completion: past the harness's "long" timeout (60 s).
DEADLINE_S = 90

# zunelo: the test shell, pages at the app origin. plain: the engine alone with a fresh profile,
# a user who allows what the engine asks. plain-allowed: the same with notifications allowed
# for the pages' origin beforehand, as after the user allowed the site once.
ENGINES = ("zunelo", "plain", "plain-allowed")

TEST_STATUS = {0: "PASS", 1: "FAIL", 2: "TIMEOUT", 3: "NOTRUN", 4: "PRECONDITION_FAILED"}
HARNESS_STATUS = {0: "OK", 1: "ERROR", 2: "TIMEOUT", 3: "PRECONDITION_FAILED"}

# wpt's server answers /resources/WebIDLParser.js (in the suite a placeholder that throws) with
# the WebIDL parser of resources/webidl2/.
SERVED_AS = {"resources/WebIDLParser.js": "resources/webidl2/lib/webidl2.js"}
# Files the tests fetch that the stored suite lacks: served empty in both engines, as the plain
# engine's 404 would be, rather than as whatever the app origin answers for a missing path.
STAND_INS = {"interfaces/dedicated-workers.idl": ""}


def suite_problems(suite):
    """What differs between SUITE_DIR and the README's table of the suite (path, commit,
    characters): missing files, other lengths."""
    problems = []
    with open(README, encoding="utf-8") as f:
        rows = re.findall(r"^\| (\S+) \| [0-9a-f]{40} \| (\d+) \|$", f.read(), re.M)
    if not rows:
        return ["README.md lists no suite files"]
    for path, chars in rows:
        full = os.path.join(suite, path)
        if not os.path.isfile(full):
            problems.append(f"{path}: missing")
            continue
        with open(full, encoding="utf-8", newline="") as f:
            length = len(f.read())
        if length != int(chars):
            problems.append(f"{path}: {length} characters, expected {chars}")
    return problems


def test_files(suite):
    """(path, runs) of every window test file: the .html files that are not manual, and an
    .any.html for each .any.js. runs is False for a file that loads no testharness.js (it has
    no subtests: a person looks at the notification)."""
    folder = os.path.join(suite, "notifications")
    found = []
    for name in sorted(os.listdir(folder)):
        path = f"notifications/{name}"
        if name.endswith(".any.js"):
            found.append((path[:-len(".js")] + ".html", True))
        elif name.endswith(".html") and not name.endswith("-manual.html"):
            with open(os.path.join(suite, path), encoding="utf-8") as f:
                found.append((path, "testharness.js" in f.read()))
    return found


def any_wrapper(js_path, source):
    """The window page wpt's server makes of an .any.js file, with its META lines."""
    head = []
    for key, value in re.findall(r"^// META: *(\w+)=(.*)$", source, re.M):
        value = value.strip()
        if key == "script":
            head.append(f'<script src="{value}"></script>')
        elif key == "timeout" and value == "long":
            head.append('<meta name="timeout" content="long">')
        elif key == "title":
            head.append(f"<title>{value}</title>")
    name = os.path.basename(js_path)
    return "\n".join([
        "<!doctype html>", "<meta charset=utf-8>",
        *[line for line in head if line.startswith(("<meta", "<title"))],
        "<script>",
        "self.GLOBAL = {",
        "  isWindow: function() { return true; },",
        "  isWorker: function() { return false; },",
        "};",
        "</script>",
        '<script src="/resources/testharness.js"></script>',
        '<script src="/resources/testharnessreport.js"></script>',
        *[line for line in head if line.startswith("<script")],
        "<div id=log></div>",
        f'<script src="{name}"></script>', ""])


def stage(suite, report_url, folder):
    """Copies the suite into `folder` as both engines get it: our reporter, the parser where
    wpt's server serves it, the window wrappers and the stand-ins."""
    shutil.copytree(suite, folder, dirs_exist_ok=True)
    with open(os.path.join(HERE, "reporter.js"), encoding="utf-8") as f:
        reporter = f.read()
    reporter = reporter.replace("__FILL_REPORT_URL__", json.dumps(report_url)).replace(
        "__FILL_EXPLICIT_WAIT_MS__", str(EXPLICIT_WAIT_MS))
    files = {"resources/testharnessreport.js": reporter}
    files.update({p: t for p, t in STAND_INS.items() if not os.path.exists(os.path.join(suite, p))})
    for path, source in SERVED_AS.items():
        with open(os.path.join(suite, source), encoding="utf-8") as f:
            files[path] = f.read()
    for path, _runs in test_files(suite):
        if path.endswith(".any.html"):
            js = path[:-len(".html")] + ".js"
            with open(os.path.join(suite, js), encoding="utf-8") as f:
                files[path] = any_wrapper(js, f.read())
    for path, text in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)


def serve_folder(server, folder):
    """Routes every file of `folder` on the loopback server, for the plain engine."""
    for root, _dirs, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            path = "/" + os.path.relpath(full, folder)
            kind = mimetypes.guess_type(name)[0] or "text/plain"
            if kind.startswith("text/") or kind.endswith("javascript"):
                kind += "; charset=utf-8"
            with open(full, "rb") as f:
                server.routes[path] = (200, [("Content-Type", kind)], f.read())


class Reports:
    """The reports of one engine (by origin) for one file, taken off the server."""

    def __init__(self, server, origin):
        self.server = server
        self.origin = origin

    def _mine(self, item, file):
        return item.get("origin") == self.origin and item.get("file") == "/" + file

    def wait(self, file, deadline):
        """Waits for the file's completion until `deadline` (monotonic); returns and removes
        every report of the file: (completion or None, subtests reported one by one)."""
        with self.server.reports_changed:
            while True:
                done = any(self._mine(r, file) and r.get("kind") == "complete"
                           for r in self.server.reports)
                left = deadline - time.monotonic()
                if done or left <= 0:
                    break
                self.server.reports_changed.wait(left)
            mine = [r for r in self.server.reports if self._mine(r, file)]
            self.server.reports[:] = [r for r in self.server.reports if not self._mine(r, file)]
        complete = next((r for r in mine if r.get("kind") == "complete"), None)
        return complete, [r["test"] for r in mine if r.get("kind") == "result"]


class QuietSessionBus(SessionBus):
    """The harness's private session bus, with the daemon's notes (services it starts for the
    engine, such as the accessibility bus) kept off the runner's output."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="wpt-bus-")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime))
        self.address = self.proc.stdout.readline().strip()


class Engine:
    """One engine: its own display, session bus and notification server; start(file) opens the
    file in it with a fresh home. `pages` serves the plain engines' pages; its origin, which
    the reporter posts, tells the two plain engines apart."""

    def __init__(self, name, pages, folder):
        self.name = name
        self.pages = pages
        self.folder = folder
        self.display = VirtualDisplay()
        self.bus = QuietSessionBus()
        self.notifications = NotificationServer(self.bus.address)
        self.origin = "zunelo://localhost" if name == "zunelo" else pages.origin

    def start(self, file, home):
        if self.name == "zunelo":
            return Shell(self.display, self.bus, home, ["--url", file, "--app-dir", self.folder])
        allow = ["--allow", self.pages.origin] if self.name == "plain-allowed" else []
        return Shell(self.display, self.bus, home, [*allow, self.pages.url("/" + file)],
                     binary=PLAIN_PAGE)

    def close(self):
        self.notifications.stop()
        self.bus.close()
        self.display.close()


def run_file(engine, reports, file):
    """Runs one file; its record: harness status, subtests, seconds, and a note when the runner
    had to end it."""
    home = tempfile.mkdtemp(prefix=f"wpt-{engine.name}-")
    began = time.monotonic()
    shell = engine.start(file, home)
    try:
        complete, partial = reports.wait(file, began + DEADLINE_S)
    finally:
        shell.kill()
        shutil.rmtree(home, ignore_errors=True)
    record = {"seconds": round(time.monotonic() - began, 1)}
    if complete is None:
        record.update(status="NO REPORT", message=f"no completion within {DEADLINE_S} s",
                      subtests=partial)
        if not shell.running() and shell.proc.returncode not in (0, -9):
            record["message"] += f"; exited with {shell.proc.returncode}"
    else:
        record.update(status=HARNESS_STATUS.get(complete["status"], str(complete["status"])),
                      message=complete.get("message"), subtests=complete["tests"])
    for sub in record["subtests"]:
        sub["status"] = TEST_STATUS.get(sub["status"], str(sub["status"]))
    return record


def run_engine(name, server, pages, folder, files, results):
    """Runs `files` one after another in engine `name`, filling `results`; a file the runner
    could not run says why in its record instead of stopping the others."""
    try:
        engine = Engine(name, pages, folder)
    except Exception as error:  # no display, bus or notification server: nothing can run
        for file in files:
            results[file] = runner_error(f"the engine did not start: {error}")
        return
    reports = Reports(server, engine.origin)
    try:
        for file in files:
            try:
                results[file] = run_file(engine, reports, file)
            except Exception as error:
                results[file] = runner_error(str(error))
            record = results[file]
            print(f"{name:13} {file}: {record['status']} "
                  f"{passed(record)}/{len(record['subtests'])} ({record['seconds']} s)",
                  flush=True)
    finally:
        engine.close()


def runner_error(message):
    return {"status": "RUNNER ERROR", "message": message, "subtests": [], "seconds": 0}


def passed(record):
    return sum(1 for s in record["subtests"] if s["status"] == "PASS")


def summary(files, results, engines):
    """The table (markdown lines) and Zunelo's failures. A file's total is the most subtests
    any engine found in it: subtests an engine never reached (its harness stopped first) count
    as not passed."""
    lines = ["| file | " + " | ".join(engines) + " | total |",
             "|---|" + "---|" * len(engines) + "---|"]
    totals = {name: 0 for name in engines}
    grand = 0
    failures = []
    for file, runs in files:
        if not runs:
            lines.append(f"| {file} | " + " | ".join("no harness" for _ in engines) + " | 0 |")
            continue
        records = {name: results[name][file] for name in engines}
        total = max(len(r["subtests"]) for r in records.values())
        grand += total
        cells = []
        for name, record in records.items():
            totals[name] += passed(record)
            cell = f"{passed(record)}/{total}"
            if record["status"] != "OK":
                cell += f" ({record['status'].lower()})"
            cells.append(cell)
        lines.append(f"| {file} | " + " | ".join(cells) + f" | {total} |")
        if "zunelo" in records:
            failures.extend(file_failures(file, records))
    lines.append("| **total** | " + " | ".join(f"**{totals[n]}/{grand}**" for n in engines)
                 + f" | {grand} |")
    return lines, failures


def file_failures(file, records):
    """Zunelo's subtests of `file` that did not pass, and those another engine ran that Zunelo
    never reached, each as 'file | name | status | message'."""
    zunelo = records["zunelo"]
    out = []
    if zunelo["status"] != "OK":
        out.append(f"{file} | (harness) | {zunelo['status']} | {one_line(zunelo.get('message'))}")
    seen = set()
    for sub in zunelo["subtests"]:
        seen.add(sub["name"])
        if sub["status"] != "PASS":
            out.append(f"{file} | {sub['name']} | {sub['status']} | {one_line(sub['message'])}")
    for name, record in records.items():
        for sub in record["subtests"]:
            if name != "zunelo" and sub["name"] not in seen:
                seen.add(sub["name"])
                out.append(f"{file} | {sub['name']} | NOT REACHED | the harness ended first")
    return out


def one_line(text):
    return " ".join(str(text).split()) if text is not None else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("suite", help="folder with the suite's files (see README.md)")
    parser.add_argument("--engines", default=",".join(ENGINES),
                        help="some of " + ", ".join(ENGINES))
    parser.add_argument("--only", default="", help="run only the files whose path has TEXT")
    parser.add_argument("--out", default=os.path.join(ARTIFACTS, "wpt"))
    args = parser.parse_args()
    engines = [e for e in args.engines.split(",") if e]
    if not set(engines) <= set(ENGINES):
        sys.exit(f"engines are some of {', '.join(ENGINES)}")
    for binary in {TEST_SHELL if e == "zunelo" else PLAIN_PAGE for e in engines}:
        if not os.path.exists(binary):
            sys.exit(f"{binary} is missing: build the debug preset first")
    problems = suite_problems(args.suite)
    if problems:
        sys.exit("the suite folder is not the one measured before:\n  " + "\n  ".join(problems))

    began = time.monotonic()
    files = [(f, runs) for f, runs in test_files(args.suite) if args.only in f]
    server = PageServer()
    allowed_pages = PageServer()
    allowed_pages.routes = server.routes
    folder = tempfile.mkdtemp(prefix="wpt-suite-")
    try:
        stage(args.suite, server.url("/report"), folder)
        serve_folder(server, folder)
        results = {name: {} for name in engines}
        runnable = [f for f, runs in files if runs]
        threads = [threading.Thread(target=run_engine, args=(
            name, server, allowed_pages if name == "plain-allowed" else server, folder,
            runnable, results[name])) for name in engines]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        server.close()
        allowed_pages.close()
        shutil.rmtree(folder, ignore_errors=True)
    elapsed = time.monotonic() - began

    lines, failures = summary(files, results, engines)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1, ensure_ascii=False)
    with open(os.path.join(args.out, "table.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + f"\n\nRun time: {elapsed:.0f} s\n")
    if "zunelo" in engines:
        with open(os.path.join(args.out, "zunelo-failures.txt"), "w", encoding="utf-8") as f:
            f.write("file | subtest | status | message\n" + "\n".join(failures) + "\n")
    print("\n".join(lines))
    print(f"\nrun time {elapsed:.0f} s; written to {args.out}")


if __name__ == "__main__":
    main()
