"""Host-side costs per call, without the engine: zunelo_host_bench (Google Benchmark) run with
JSON output; each repetition's time per iteration is one sample."""

import json
import os
import subprocess

from common import BIN_DIR
from records import Group

HOST_BENCH = os.path.join(BIN_DIR, "zunelo_host_bench")
TO_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def run(options, log):
    group = Group("host")
    if not os.path.exists(HOST_BENCH):
        log("  zunelo_host_bench is not built")
        return group, None
    done = subprocess.run(
        [HOST_BENCH, "--benchmark_format=json",
         f"--benchmark_repetitions={options.host_repetitions}",
         f"--benchmark_min_time={options.host_min_time}"],
        capture_output=True, text=True, check=True, timeout=600)
    raw = json.loads(done.stdout)
    for b in raw["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = "host: " + b["run_name"] if "run_name" in b else "host: " + b["name"]
        if name not in group.workloads:
            group.workload(name, "ns")
        group.workloads[name].samples.setdefault("zunelo", []).append(
            b["real_time"] * TO_NS[b["time_unit"]])
    group.programs = ["zunelo"]
    log(f"  host benchmarks: {len(group.workloads)} figures")
    return group, raw
