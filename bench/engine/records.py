"""The figures of one benchmark run, as plain data: groups of workloads, each with the samples
of every program, or the reason it has none ("n/a: ...")."""

import dataclasses
import statistics

from common import rotated


@dataclasses.dataclass
class Workload:
    name: str
    unit: str  # ms, us/call, MB, ns
    reference: str  # the program the ratios are taken against, or "" for none
    samples: dict = dataclasses.field(default_factory=dict)  # program -> [values]
    runs: dict = dataclasses.field(default_factory=dict)  # program -> [run of each sample]
    na: dict = dataclasses.field(default_factory=dict)  # program -> reason
    bytes: int = 0  # the size moved per sample, for a throughput


class Group:
    def __init__(self, title, reference=""):
        self.title = title
        self.reference = reference
        self.workloads = {}
        self.programs = []  # program names, in the order the tables print them
        self.failed = set()

    def workload(self, name, unit, reference=None, bytes=0):
        w = Workload(name, unit, self.reference if reference is None else reference, bytes=bytes)
        self.workloads[name] = w
        return w

    def _program(self, name):
        if name not in self.programs:
            self.programs.append(name)

    def available(self, programs):
        """The programs that can run here; the others are n/a in every workload."""
        ready = []
        for program in programs:
            self._program(program.name)
            why = program.missing()
            if why:
                self.fail_all(program, why)
            else:
                ready.append(program)
        return ready

    def rotation(self, programs, index):
        return [p for p in rotated(programs, index) if p.name not in self.failed]

    def add(self, workload, program, value, run=None):
        """A sample; `run` names the round it came from, for ratios taken run by run."""
        self._program(program.name)
        w = self.workloads[workload]
        w.samples.setdefault(program.name, []).append(value)
        w.runs.setdefault(program.name, []).append(run)

    def not_applicable(self, workload, program, reason):
        self._program(program.name)
        self.workloads[workload].na[program.name] = reason

    def fail_all(self, program, reason):
        self.failed.add(program.name)
        for w in self.workloads:
            self.not_applicable(w, program, reason)

    def to_json(self):
        return {"title": self.title, "programs": self.programs,
                "workloads": [dataclasses.asdict(w) for w in self.workloads.values()]}


def median(values):
    return statistics.median(values)


def run_ratios(workload, program, combine=lambda mine, ref: mine / ref, reference=None):
    """The ratio of program to the workload's reference (or to `reference`), run by run (median
    of each run's samples over the reference's in the same run): the spread of the ratio
    itself, which a shared machine's drift moves less than the spread of either program.
    `combine` may take the difference instead."""
    def by_run(name):
        found = {}
        for value, run in zip(workload.samples.get(name, []), workload.runs.get(name, [])):
            if run is not None:
                found.setdefault(run, []).append(value)
        return {run: median(values) for run, values in found.items()}

    mine, ref = by_run(program), by_run(reference or workload.reference)
    return [combine(mine[r], ref[r]) for r in sorted(mine.keys() & ref.keys()) if ref[r]]


def quartiles(values):
    values = sorted(values)
    if len(values) >= 4:
        q1, _, q3 = statistics.quantiles(values, n=4)
        return q1, q3
    return values[0], values[-1]
