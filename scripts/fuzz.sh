#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan + UBSan) and runs each for
# SECONDS_PER_TARGET (default 300), one after another. Inputs found are kept in
# build/fuzz/work/<target>/corpus and carry over to the next run; a crash stops the script and
# names the input (add it to fuzz/regressions/<target>/ once fixed).
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# ZUNELO_FUZZ_CLOCK=cpu counts each target's own CPU time instead (see fuzz/run_fuzzer.sh): for
# the long runs, started at a low priority beside other work, e.g.
#   ZUNELO_FUZZ_CLOCK=cpu nice -n 19 bash scripts/fuzz.sh 3600 args
set -euo pipefail
cd "$(dirname "$0")/.."

# Started at a lower priority (nice), the whole session's scheduling group takes it too: with
# the kernel's autogroups, a niced process in a session of its own still gets a full share
# against other sessions' builds and tests.
if (($(nice) > 0)) && [ -w /proc/self/autogroup ]; then
  echo "$(nice)" >/proc/self/autogroup 2>/dev/null || true
fi

seconds=${1:-300}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=($(sed -n 's/^set(fuzz_targets \(.*\))$/\1/p' fuzz/CMakeLists.txt))
fi

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

summary=()
for target in "${targets[@]}"; do
  work=build/fuzz/work/$target
  mkdir -p "$work"
  echo "== $target: ${seconds}s (log: $work/log.txt)"
  bash fuzz/run_fuzzer.sh "build/fuzz/bin/fuzz_$target" fuzz "$target" "$seconds" "$work" \
    >"$work/log.txt" 2>&1 || { tail -n 40 "$work/log.txt"; exit 1; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log.txt")
  corpus=$(ls "$work/corpus" | wc -l)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log.txt" | tail -n 1 || true)
  summary+=("$(printf '%-20s %12s execs %8s/s  corpus %5s files  %s' \
    "$target" "$execs" "$speed" "$corpus" "${done_line#* DONE }")")
done
printf '%s\n' "${summary[@]}"
