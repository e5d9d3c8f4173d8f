"""How late the order ring is heard: each way a panel rings, on each sound server, in the shell
and in a plain WebKitGTK window (ring-page, tools/ring_repro), with the window focused, covered
by another window or minimized.

Each run starts a private sound server (PulseAudio, or PipeWire with pipewire-pulse) whose null
sink is recorded; the page (tests/engine/sound.py) rings in each way in turn and reports the
wall-clock time of each play(), and a ring's delay is its onset in the recording less that time.
A preloaded sound is played once after sitting loaded for each of --idles seconds; the other
ways ring --rings times, 3 s apart. Prints one line per way: the delays (median and largest)
and how many rings were lost (not heard before the next one) or cut short (under 80 % of the
sound). Nothing is asserted.

    python3 bench/ring.py [--servers pulseaudio,pipewire] [--programs shell,engine]
                          [--states focused,covered,minimized] [--idles 1,10,30,120] [--rings 5]

Takes about 6 minutes per server, program and window state with the default idles. Uses the
debug build's binaries unless ZUNELO_BIN_DIR says otherwise.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("ZUNELO_BIN_DIR", os.path.join(REPO, "build", "debug", "bin"))
sys.path.insert(0, os.path.join(REPO, "tests", "engine"))
import harness  # noqa: E402
import sound  # noqa: E402

TONE = 0.5
RING_PAGE_BIN = os.path.join(os.environ["ZUNELO_BIN_DIR"], "ring-page")


def start_program(program, display, bus, home, url, pulse):
    env = {"PULSE_SERVER": pulse}
    if program == "shell":
        return harness.Shell(display, bus, home, ["--url", url], env_extra=env)
    return harness.Shell(display, bus, home, [url], env_extra=env, binary=RING_PAGE_BIN)


def set_window_state(display, shell, state):
    window = harness.wait_for(lambda: harness.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid)], display.env,
        check=False).split(), 30, "the window")[0]
    if state == "minimized":
        harness.run(["xdotool", "windowminimize", "--sync", window], display.env)
        return None
    if state == "covered":
        cover = subprocess.Popen(["xmessage", "-geometry", "1600x1000+0+0", "covering window"],
                                 env=display.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        harness.wait_for(lambda: display.windows("xmessage"), 10, "the covering window")
        return cover
    return None


def run(kind, program, state, idles, rings):
    display = harness.VirtualDisplay()
    bus = harness.SessionBus()
    pages = harness.PageServer()
    home = tempfile.mkdtemp(prefix="zunelo-ring-")
    server = sound.start_server(kind, bus.address)
    recorder = sound.Recorder(server)
    shell = cover = None
    try:
        pages.routes["/ring.wav"] = (200, [("Content-Type", "audio/wav")], sound.tone_wav(TONE))
        pages.page("/ring", "<!doctype html><meta charset=utf-8><body>"
                   + harness.report_script(pages) + sound.RING_PAGE)
        plan = [f"preload:{idle}:1" for idle in idles]
        plan += [f"{mode}:3:{rings}" for mode in ("replay", "new", "webaudio")]
        shell = start_program(program, display, bus, home,
                              pages.url("/ring?plan=" + ",".join(plan)), server.env["PULSE_SERVER"])
        cover = set_window_state(display, shell, state)
        plays, errors = [], []
        while True:
            report = pages.report(timeout=3 * sum(idles) + 120)
            if report.get("event") == "done":
                break
            (errors if report.get("event") == "error" else plays).append(report)
        return sound.heard(plays, recorder.sounds()), errors
    finally:
        if cover:
            cover.terminate()
            cover.wait(5)
        if shell:
            shell.kill()
        recorder.stop()
        server.close()
        pages.close()
        bus.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def summary(rings):
    delays = [delay for _, delay, length in rings if delay is not None]
    lost = sum(1 for _, delay, _ in rings if delay is None)
    short = sum(1 for _, delay, length in rings if delay is not None and length < 0.8 * TONE)
    figures = (f"median {statistics.median(delays):7.3f} s, largest {max(delays):7.3f} s"
               if delays else "no ring heard")
    return f"{figures}; {len(rings)} rings, {lost} lost, {short} cut short"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--servers", default="pulseaudio,pipewire")
    parser.add_argument("--programs", default="shell,engine")
    parser.add_argument("--states", default="focused,covered,minimized")
    parser.add_argument("--idles", default="1,10,30,120")
    parser.add_argument("--rings", type=int, default=5)
    args = parser.parse_args()
    idles = [float(v) if "." in v else int(v) for v in args.idles.split(",")]
    if "engine" in args.programs and not os.path.exists(RING_PAGE_BIN):
        sys.exit(f"{RING_PAGE_BIN} is missing: build the ring-page target")
    for kind in args.servers.split(","):
        for program in args.programs.split(","):
            for state in args.states.split(","):
                rings, errors = run(kind, program, state, idles, args.rings)
                for error in errors:
                    print(f"{kind} {program} {state}: the page reported {error}")
                for idle in idles:
                    way = [r for r in rings if r[0]["mode"] == "preload"][idles.index(idle)]
                    print(f"{kind:10} {program:6} {state:9} preload, idle {idle:>4} s: "
                          + summary([way]), flush=True)
                for mode in ("replay", "new", "webaudio"):
                    way = [r for r in rings if r[0]["mode"] == mode]
                    print(f"{kind:10} {program:6} {state:9} {mode:20}: " + summary(way),
                          flush=True)


if __name__ == "__main__":
    main()
