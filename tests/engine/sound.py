"""A private sound server with a null sink, and a recorder of what the sink plays.

PulseServer runs PulseAudio, PipeWireServer runs PipeWire with WirePlumber and pipewire-pulse;
both have a null sink named `ring` as the default sink and answer the PulseAudio protocol on
their own socket (`env` holds PULSE_SERVER for the programs under test). Recorder reads the
sink's monitor and stamps its samples with the wall clock, so that a sound's onset can be
compared with the `Date.now()` a page reported when it called play().
"""

import array
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time
import wave

from harness import wait_for

SINK = "ring"
RATE = 48000
SERVERS = ("pulseaudio", "pipewire")


def _pactl(env, *args, check=True):
    return subprocess.run(["pactl", *args], env=env, check=check, timeout=10,
                          capture_output=True, text=True).stdout


class _Server:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zunelo-sound-")
        self.procs = []
        self.env = None

    def _start(self, args, env, log):
        out = open(os.path.join(self.dir, log), "wb")
        proc = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        out.close()
        self.procs.append(proc)
        return proc

    def _wait_ready(self):
        def ready():
            for proc in self.procs:
                if proc.poll() is not None:
                    raise AssertionError(f"{proc.args[0]} exited: {self.log()}")
            return _pactl(self.env, "info", check=False)
        wait_for(ready, 20, "the sound server")

    def default_sink_ready(self):
        return f"Default Sink: {SINK}" in _pactl(self.env, "info", check=False)

    def log(self):
        text = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text.append(f"--- {name}\n{f.read()[-4000:]}")
        return "\n".join(text)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)


class PulseServer(_Server):
    """PulseAudio as a desktop runs it (streams restored, idle sinks suspended), with no
    hardware: a null sink as the only sink. It runs as the test's user, root included."""

    name = "pulseaudio"

    def __init__(self):
        super().__init__()
        socket = os.path.join(self.dir, "native")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self._start(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                     "--use-pid-file=false", "--disallow-exit", "--log-target=stderr",
                     "-L", f"module-null-sink sink_name={SINK} rate={RATE}",
                     "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
                     "-L", "module-stream-restore", "-L", "module-suspend-on-idle",
                     "-L", "module-always-sink"], env, "pulseaudio.log")
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{socket}")
        self._wait_ready()
        _pactl(self.env, "set-default-sink", SINK)
        wait_for(self.default_sink_ready, 10, "the null sink")


class PipeWireServer(_Server):
    """PipeWire, its session manager and its PulseAudio server, in a runtime folder of their
    own, with a null sink made through the PulseAudio protocol."""

    name = "pipewire"

    def __init__(self, bus_address):
        super().__init__()
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_STATE_HOME=os.path.join(self.dir, "state"),
                   DBUS_SESSION_BUS_ADDRESS=bus_address, PIPEWIRE_RUNTIME_DIR=self.dir)
        env.pop("PULSE_SERVER", None)
        env.pop("PIPEWIRE_REMOTE", None)
        self._start(["pipewire"], env, "pipewire.log")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")), 20,
                 "the PipeWire socket")
        self._start(["wireplumber"], env, "wireplumber.log")
        self._start(["pipewire-pulse"], env, "pipewire-pulse.log")
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{os.path.join(self.dir, 'pulse', 'native')}")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "pulse", "native")), 20,
                 "the pipewire-pulse socket")
        self._wait_ready()
        _pactl(self.env, "load-module", "module-null-sink", f"sink_name={SINK}",
               f"rate={RATE}", "channels=2")

        def default_is_ours():
            _pactl(self.env, "set-default-sink", SINK, check=False)
            return self.default_sink_ready()
        wait_for(default_is_ours, 20, "the null sink as the default sink")


def start_server(kind, bus_address):
    return PulseServer() if kind == "pulseaudio" else PipeWireServer(bus_address)


class Recorder:
    """Records the null sink's monitor, mono 16-bit at RATE, from start to stop().

    Every chunk read is stamped with the wall clock when it arrived; a sample's time is its
    chunk's stamp less the samples after it in that chunk, and the lowest such offset among the
    chunks of the second around it (a chunk can only arrive late, never early) is taken as the
    stream's offset there. The monitor buffers at most a few tens of milliseconds.
    """

    CHUNK = 480  # samples: 10 ms

    def __init__(self, server):
        self.samples = array.array("h")
        self.stamps = []  # (index after the chunk, wall time of its arrival)
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", f"--device={SINK}.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=10", "--process-time-msec=5"],
            env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        wait_for(lambda: len(self.stamps) > 5, 20, "the monitor's first samples")

    def _read(self):
        pending = b""
        while True:
            data = os.read(self.proc.stdout.fileno(), self.CHUNK * 2)
            now = time.time()
            if not data:
                return
            pending += data
            whole = len(pending) - len(pending) % 2
            chunk = array.array("h")
            chunk.frombytes(pending[:whole])
            pending = pending[whole:]
            with self.lock:
                self.samples.extend(chunk)
                self.stamps.append((len(self.samples), now))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.thread.join(5)
        self.proc.stdout.close()

    def now_index(self):
        with self.lock:
            return len(self.samples)

    def _time_of(self, index, stamps):
        # The lowest offset among the chunks that ended within a second after the sample.
        best = None
        for end, at in stamps:
            if index <= end <= index + RATE:
                offset = at - end / RATE
                best = offset if best is None else min(best, offset)
        if best is None:
            end, at = stamps[-1]
            best = at - end / RATE
        return best + index / RATE

    def sounds(self, threshold=0.05, gap=0.1, start_index=0):
        """[(onset, end)] in wall-clock seconds of each stretch of sound, stretches closer
        than `gap` seconds being one."""
        with self.lock:
            samples = self.samples[start_index:]
            stamps = list(self.stamps)
        limit = int(threshold * 32767)
        gap_samples = int(gap * RATE)
        runs = []
        start = last = None
        for i, value in enumerate(samples):
            if value > limit or value < -limit:
                if start is None:
                    start = i
                elif i - last > gap_samples:
                    runs.append((start, last))
                    start = i
                last = i
        if start is not None:
            runs.append((start, last))
        return [(self._time_of(start_index + a, stamps), self._time_of(start_index + b, stamps))
                for a, b in runs]


def tone_wav(seconds=0.5, frequency=880.0, amplitude=0.5, rate=44100):
    """A WAV file's bytes: a tone that starts at the first sample, as a ring sound does."""
    count = int(seconds * rate)
    data = array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate))
                             for i in range(count)))
    path = tempfile.mktemp(suffix=".wav")
    try:
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(data.tobytes())
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)



# The ways a panel rings, one after the other in one page: ?plan=MODE:EVERY:RINGS,... where
# each way is made ready, then rung RINGS times, EVERY seconds apart (the first ring EVERY
# seconds after it is ready), and the page waits EVERY seconds more before the next way.
# preload: an <audio preload=auto> in the document, played as it is.
# replay: one such element, rewound (currentTime = 0) and played at each ring.
# new: a new Audio() made and played at each ring.
# webaudio: the sound decoded once, a buffer source started on one AudioContext at each ring.
# The page reports {event: "play", mode, ring, at} with the wall-clock milliseconds at each
# play() (or start()), {event: "error", ...} for a refused play, and {event: "done"} at the end.
RING_PAGE = """
<script>
const plan = new URLSearchParams(location.search).get("plan").split(",").map((step) => {
  const [mode, every, rings] = step.split(":");
  return {mode, every: Number(every) * 1000, rings: Number(rings)};
});
const url = "/ring.wav";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function loaded() {
  const element = document.createElement("audio");
  element.preload = "auto";
  element.src = url;
  document.body.append(element);
  await new Promise((resolve, reject) => {
    element.addEventListener("canplaythrough", resolve, {once: true});
    element.addEventListener("error", () => reject(new Error("load failed")), {once: true});
  });
  return element;
}
async function prepare(mode) {
  if (mode === "preload") {
    const element = await loaded();
    return () => element.play();
  }
  if (mode === "replay") {
    const element = await loaded();
    return () => {
      element.currentTime = 0;
      return element.play();
    };
  }
  if (mode === "new") return () => new Audio(url).play();
  const context = new AudioContext();
  const buffer = await context.decodeAudioData(await (await fetch(url)).arrayBuffer());
  return () => {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start();
  };
}
(async () => {
  for (const {mode, every, rings} of plan) {
    const ring = await prepare(mode);
    for (let index = 0; index < rings; index++) {
      await sleep(every);
      const at = Date.now();
      const played = ring();
      report({event: "play", mode, ring: index, at});
      if (played) played.catch((e) => report({event: "error", mode, ring: index, error: String(e)}));
    }
    await sleep(every);
  }
  report({event: "done"});
})().catch((e) => report({event: "error", error: String(e)}));
</script>
"""


def heard(plays, sounds, late=None):
    """For each play report (in order), (report, onset delay in seconds or None, length of the
    sound heard): the first sound that starts after the play and before the next one (or
    within `late` seconds, when given)."""
    result = []
    for index, play in enumerate(plays):
        at = play["at"] / 1000
        end = plays[index + 1]["at"] / 1000 if index + 1 < len(plays) else float("inf")
        if late is not None:
            end = min(end, at + late)
        # A sound may start a few milliseconds before the page's clock read (the stamps of the
        # recording are good to about that).
        found = [(a, b) for a, b in sounds if at - 0.05 <= a < end - 0.05]
        result.append((play, found[0][0] - at, found[0][1] - found[0][0]) if found
                      else (play, None, 0.0))
    return result
