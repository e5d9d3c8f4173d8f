#!/usr/bin/env bash
# Runs one fuzz target: replays its saved regressions, then fuzzes for SECONDS from the seed
# corpus. New inputs go to WORK_DIR (a fresh scratch folder when not given), never into the
# repository; a crash input is written there too and its path printed.
#
#   run_fuzzer.sh FUZZER FUZZ_DIR TARGET SECONDS [WORK_DIR]
#
# With ZUNELO_FUZZ_CLOCK=cpu, SECONDS counts the fuzzer's own CPU time rather than the clock's,
# so a long run sharing the machine with other work (at a low priority, say) still fuzzes for
# as long as asked.
set -euo pipefail
fuzzer=$1 fuzz_dir=$2 target=$3 seconds=$4 work=${5:-}

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/zunelo-fuzz-$target.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus" "$work/artifacts"

# Halt at the first report of either sanitizer; a leak is a finding too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

regressions=("$fuzz_dir/regressions/$target"/*)
if [ -e "${regressions[0]}" ]; then
  echo "== replaying ${#regressions[@]} saved regression input(s)"
  "$fuzzer" -timeout=10 "${regressions[@]}"
fi

echo "== fuzzing $target for ${seconds}s"
# libFuzzer times an input by the clock. A long run beside other work may be paused (SIGSTOP)
# or starved for minutes, which would end it with a "timeout" on whatever input was running:
# there an input counts as hung after 15 minutes.
unit_timeout=10
[ "${ZUNELO_FUZZ_CLOCK:-wall}" = cpu ] && unit_timeout=900
dict=()
[ -f "$fuzz_dir/$target.dict" ] && dict=(-dict="$fuzz_dir/$target.dict")
# The code under test writes a line to standard error for each refused call; close_fd_mask=2
# discards those (libFuzzer keeps its own output and the sanitizers' reports) so that a long run
# neither spends its time writing them nor fills the disk. A failed expectation's text is lost
# with them; its stack trace names the line, and replaying the kept input prints the text.
options=(-timeout="$unit_timeout" -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=2
  -artifact_prefix="$work/artifacts/"
  "${dict[@]}" "$work/corpus" "$fuzz_dir/corpus/$target")

# Fuzzes until the fuzzer has used `seconds` of CPU time, then interrupts it (libFuzzer prints
# its final statistics on SIGINT and exits with -interrupted_exit_code).
fuzz_cpu_time() {
  local ticks pid stat cpu
  ticks=$(getconf CLK_TCK)
  "$fuzzer" -max_total_time=$((seconds * 100)) "${options[@]}" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    # Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
    stat=($(cat "/proc/$pid/stat" 2>/dev/null || true))
    cpu=$(((${stat[13]:-0} + ${stat[14]:-0}) / ticks))
    if ((cpu >= seconds)); then
      kill -INT "$pid" 2>/dev/null || true
      break
    fi
    sleep 5
  done
  local status=0
  wait "$pid" || status=$?
  echo "== fuzzer CPU time: ${cpu}s"
  ((status == 0 || status == 72))
}

run=("$fuzzer" -max_total_time="$seconds" "${options[@]}")
[ "${ZUNELO_FUZZ_CLOCK:-wall}" = cpu ] && run=(fuzz_cpu_time)
if ! "${run[@]}"; then
  # Keep the crashing input past the scratch folder's removal.
  keep=$(mktemp -d "${TMPDIR:-/tmp}/zunelo-fuzz-crash-$target.XXXXXX")
  cp "$work/artifacts/"* "$keep/" 2>/dev/null || true
  echo "fuzz target $target failed; input(s) kept in $keep" >&2
  exit 1
fi
