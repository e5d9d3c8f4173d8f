#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) on every translation unit of the tree, in parallel.

Reads BUILD/compile_commands.json and checks each of our source files once: src/, tests/unit/,
tests/shell/, tests/glib/ and fuzz/. The fuzz targets are built by the fuzz preset only; they are
checked with the flags of the core library they link.

A clean result is cached under ${XDG_CACHE_HOME:-~/.cache}/zunelo/clang-tidy (shared by every
clone on the machine, like ccache), keyed by clang-tidy's version, the .clang-tidy files, the
file's compile command and its preprocessed text (every header it includes, with comments and
macro definitions, so that a NOLINT or a macro counts). The clone's path is left out of the key.
A file with findings is never cached: it runs again next time.

Usage: run_tidy.py [-j N] [--build-dir DIR] [--no-cache] [FILE_REGEX ...]
"""

import argparse
import concurrent.futures
import functools
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
# What the key is made of changes with this script; a new value makes every entry stale.
KEY_FORMAT = "1"
# An entry no run has used for this long goes: it belongs to a state of the tree long gone.
UNUSED_DAYS = 30

# The folders whose files are checked, relative to the root.
SCOPES = ("src/", "tests/unit/", "tests/shell/", "tests/glib/", "fuzz/")
# Headers reported on; system and generated headers never are.
HEADER_SCOPES = ("src", "tests/unit/support", "fuzz")
# Compiled only by the fuzz preset (clang): checked with the flags of the library they link.
FUZZ_FLAGS_FROM = "/zunelo_core.dir/"

# Flags of the build that have no place in a check: -Werror would make clang's own warnings,
# which the checks do not ask for, fail the run; the output file is clang-tidy's business.
DROP_FLAGS = {"-Werror", "-c"}
DROP_FLAGS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
# A -W flag of GCC's that clang does not know is only a warning, silenced by this; an -f or -m
# flag clang rejects is dropped (accepted_by_clang()).
EXTRA_FLAGS = ["-Wno-unknown-warning-option"]

DIAGNOSTIC = re.compile(r"^(?P<where>[^\s:][^:]*:\d+:\d+): (?P<kind>warning|error): "
                        r"(?P<text>.*?)(?: \[(?P<check>[^\]]+)\])?$")


def cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return pathlib.Path(base) / "zunelo" / "clang-tidy"


def default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@functools.lru_cache(maxsize=None)
def tool(name):
    """clang-tidy or clang++ of version 14, the one the tree is checked with."""
    for candidate in (f"{name}-14", name):
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            path = os.path.join(folder, candidate)
            if os.access(path, os.X_OK):
                return path
    sys.exit(f"tidy: {name} is missing; scripts/deps.sh installs it")


@functools.lru_cache(maxsize=None)
def accepted_by_clang(flag):
    """Whether clang takes an -f or -m flag of the build (GCC has flags clang rejects)."""
    if not flag.startswith(("-f", "-m")):
        return True
    return subprocess.run([tool("clang++"), flag, "-fsyntax-only", "-x", "c++", os.devnull],
                          capture_output=True).returncode == 0


def compile_flags(entry):
    """The entry's compiler flags, without the compiler, the source and the output."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    if os.path.basename(args[0]) in ("ccache", "distcc", "sccache"):
        args = args[1:]  # a launcher before the compiler
    args = args[1:]
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    flags, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in DROP_FLAGS_WITH_VALUE:
            skip = True
            continue
        if arg in DROP_FLAGS or not accepted_by_clang(arg):
            continue
        if os.path.normpath(os.path.join(entry["directory"], arg)) == source:
            continue
        flags.append(arg)
    return flags + EXTRA_FLAGS


def translation_units(build_dir):
    """(relative path, working folder, flags) of every file in scope, each file once."""
    database = build_dir / "compile_commands.json"
    if not database.exists():
        sys.exit(f"tidy: {database} is missing; configure first: cmake --preset debug")
    units, fuzz_base = {}, None
    for entry in json.loads(database.read_text()):
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        try:
            rel = path.relative_to(ROOT).as_posix()
        except ValueError:
            continue
        if fuzz_base is None and FUZZ_FLAGS_FROM in entry.get("output", entry.get("command", "")):
            fuzz_base = entry
        # A file compiled into two targets (the base files the GTK module builds in) once.
        if rel.startswith(SCOPES) and rel not in units:
            units[rel] = (entry["directory"], compile_flags(entry))
    if fuzz_base is not None:
        for path in sorted((ROOT / "fuzz").glob("*.cpp")):
            rel = path.relative_to(ROOT).as_posix()
            units.setdefault(rel, (fuzz_base["directory"], compile_flags(fuzz_base)))
    return [(rel, folder, flags) for rel, (folder, flags) in sorted(units.items())]


class Tidy:
    def __init__(self, use_cache):
        self.clang_tidy = tool("clang-tidy")
        self.clang = tool("clang++")
        self.cache = cache_root() if use_cache else None
        version = subprocess.run([self.clang_tidy, "--version"], capture_output=True, text=True,
                                 check=True).stdout
        self.base_key = hashlib.sha256()
        for part in [KEY_FORMAT, version, *HEADER_SCOPES]:
            self.base_key.update(part.encode() + b"\0")
        for config in config_files():
            self.base_key.update(config.relative_to(ROOT).as_posix().encode() + b"\0")
            self.base_key.update(config.read_bytes() + b"\0")
        root = re.escape(str(ROOT))
        self.header_filter = f"^{root}/({'|'.join(map(re.escape, HEADER_SCOPES))})/"

    def key(self, rel, folder, flags):
        """The cache key of one file, and the seconds its preprocessing took."""
        started = time.monotonic()
        source = str(ROOT / rel)
        done = subprocess.run([self.clang, *flags, "-E", "-C", "-dD", source], cwd=folder,
                              capture_output=True)
        if done.returncode != 0:
            return None, time.monotonic() - started  # clang-tidy will say why
        root = str(ROOT).encode()
        key = self.base_key.copy()
        key.update(rel.encode() + b"\0")
        key.update(shlex.join(flags).replace(str(ROOT), "@ROOT@").encode() + b"\0")
        key.update(done.stdout.replace(root, b"@ROOT@"))
        return key.hexdigest(), time.monotonic() - started

    def entry(self, key):
        return self.cache / key[:2] / key[2:]

    def check(self, unit):
        rel, folder, flags = unit
        key, preprocess_time = (None, 0.0)
        if self.cache is not None:
            key, preprocess_time = self.key(rel, folder, flags)
            if key is not None and self.hit(key):
                return rel, True, "", preprocess_time, True
        done = subprocess.run(
            [self.clang_tidy, "--quiet", f"--header-filter={self.header_filter}", str(ROOT / rel),
             "--", *flags],
            cwd=folder, capture_output=True, text=True)
        output = done.stdout + done.stderr
        clean = done.returncode == 0 and not any(
            DIAGNOSTIC.match(line) for line in output.splitlines())
        if clean and key is not None:
            self.store(key, rel)
        return rel, clean, output, preprocess_time, False

    def hit(self, key):
        try:
            os.utime(self.entry(key))  # in use: kept by prune()
            return True
        except OSError:
            return False

    def prune(self):
        if self.cache is None or not self.cache.is_dir():
            return
        oldest = time.time() - UNUSED_DAYS * 86400
        for folder in self.cache.iterdir():
            for entry in folder.iterdir() if folder.is_dir() else ():
                try:
                    if entry.stat().st_mtime < oldest:
                        entry.unlink()
                except OSError:
                    pass  # another run took it first

    def store(self, key, rel):
        path = self.entry(key)
        try:
            path.parent.mkdir(parents=True, exist_ok=True)
            with tempfile.NamedTemporaryFile("w", dir=path.parent, delete=False) as out:
                out.write(rel + "\n")
            os.replace(out.name, path)
        except OSError as error:
            print(f"tidy: cannot write the cache ({error}); going on without it", file=sys.stderr)
            self.cache = None


def config_files():
    """Every .clang-tidy of the tree: a file in a subfolder changes the checks of its files."""
    found = []
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(("build", ".")) and d != "node_modules")
        if ".clang-tidy" in files:
            found.append(pathlib.Path(folder, ".clang-tidy"))
    return found


def diagnostics(output):
    """Each finding of one run with its notes and source lines, and its check."""
    block, check = [], None
    for line in output.splitlines():
        match = DIAGNOSTIC.match(line)
        if match:
            if block:
                yield check, "\n".join(block)
            block, check = [line], match["check"] or "clang-diagnostic-error"
        elif block and not re.match(r"^\d+ (warnings?|errors?) (generated|treated as errors)", line):
            block.append(line)
    if block:
        yield check, "\n".join(block)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-j", "--jobs", type=int, default=default_jobs())
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build" / "debug")
    parser.add_argument("--no-cache", action="store_true", help="check every file afresh")
    parser.add_argument("only", nargs="*", metavar="FILE_REGEX",
                        help="check only the files whose path matches one of these")
    options = parser.parse_args()

    units = translation_units(options.build_dir.resolve())
    if options.only:
        units = [u for u in units if any(re.search(p, u[0]) for p in options.only)]
    tidy = Tidy(not options.no_cache)

    started = time.monotonic()
    findings, per_check, failed, cached, preprocess = {}, {}, [], 0, []
    options.jobs = max(1, options.jobs)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for rel, clean, output, preprocess_time, hit in pool.map(tidy.check, units):
            cached += hit
            preprocess.append(preprocess_time)
            if clean:
                continue
            failed.append(rel)
            found = list(diagnostics(output))
            if not found:
                findings.setdefault(output.strip(), rel)
            for check, text in found:
                if text not in findings:  # a header's finding comes once per file that includes it
                    findings[text] = rel
                    for name in check.split(","):
                        if name != "-warnings-as-errors":
                            per_check[name] = per_check.get(name, 0) + 1
    elapsed = time.monotonic() - started
    tidy.prune()

    for text in findings:
        print(text)
    summary = (f"tidy: {len(units)} files ({cached} clean in the cache), {options.jobs} jobs, "
               f"{elapsed:.1f} s")
    if tidy.cache is not None and preprocess:
        summary += f"; preprocessing {sum(preprocess) / len(preprocess):.2f} s per file"
    print(summary)
    if failed:
        for name, count in sorted(per_check.items(), key=lambda item: (-item[1], item[0])):
            print(f"  {count:4} {name}")
        print(f"tidy: findings in {len(failed)} file(s): {' '.join(failed)}")
        if "clang-diagnostic-error" in per_check:
            print("tidy: clang cannot compile some files as they are; a missing embedded/ header "
                  "means the tree is not built yet")
        return 1
    print("tidy: no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
