"""The order ring is heard when the panel plays it, on PulseAudio and on PipeWire.

A private sound server plays into a null sink whose monitor is recorded; each ring's onset in
the recording is set against the wall-clock time at which the page called play(). A sound the
page loaded ahead used to be heard as late as it sat loaded (10 s late after 10 s), so a ring
counts as on time within ONSET_BOUND: far under that, far above the tenth of a second or so
that a ring normally takes.
"""

import unittest

import sound
from harness import EngineCase, report_script

TONE = 0.5  # seconds of the ring sound
ONSET_BOUND = 4.0
# Each way a panel rings (mode, seconds between rings, rings): a sound loaded 10 s before
# the order, one element rewound and replayed, a new element per ring, WebAudio.
PLAN = (("preload", 10, 1), ("replay", 3, 4), ("new", 3, 2), ("webaudio", 3, 2))


class EngineTest(EngineCase):
    def check_rings(self, kind):
        server = sound.start_server(kind, self.bus.address)
        self.addCleanup(server.close)
        recorder = sound.Recorder(server)
        self.addCleanup(recorder.stop)
        self.server.routes["/ring.wav"] = (200, [("Content-Type", "audio/wav")],
                                           sound.tone_wav(TONE))
        plan = ",".join(f"{mode}:{every}:{rings}" for mode, every, rings in PLAN)
        self.server.page("/ring", "<!doctype html><meta charset=utf-8><body>"
                         + report_script(self.server) + sound.RING_PAGE)
        self.start_shell("--url", self.server.url(f"/ring?plan={plan}"),
                         env_extra={"PULSE_SERVER": server.env["PULSE_SERVER"]})
        plays = []
        total = sum(every * (rings + 1) for _, every, rings in PLAN)
        while True:
            report = self.server.report(timeout=total + 60)
            self.assertNotEqual(report.get("event"), "error", report)
            if report.get("event") == "done":
                break
            plays.append(report)
        self.assertEqual([(p["mode"], p["ring"]) for p in plays],
                         [(mode, i) for mode, _, rings in PLAN for i in range(rings)])
        rings = sound.heard(plays, recorder.sounds(), late=ONSET_BOUND)
        lines = "\n".join(
            f"{p['mode']} #{p['ring']}: " + (f"heard {delay:+.3f} s, {length:.3f} s long"
                                            if delay is not None else "not heard")
            for p, delay, length in rings)
        for play, delay, length in rings:
            with self.subTest(mode=play["mode"], ring=play["ring"]):
                self.assertIsNotNone(delay, f"not heard within {ONSET_BOUND} s:\n{lines}")
                self.assertGreater(length, 0.8 * TONE, f"cut short:\n{lines}")

    def test_rings_on_time_on_pulseaudio(self):
        self.check_rings("pulseaudio")

    def test_rings_on_time_on_pipewire(self):
        self.check_rings("pipewire")


if __name__ == "__main__":
    unittest.main()
