#!/usr/bin/env bash
# The one benchmark command: installs what the benchmarks need (scripts/bench_deps.sh), builds
# the release tree in build/bench and the peers in build/peers, then runs every benchmark in
# one run (bench/engine/run.py): the shell against our bare WebKitGTK programs and the peers,
# pair by pair. Prints one table and writes bench/results/ (latest.md, latest.json, a plot per
# workload group) and the README's benchmark block. BENCH_QUICK=1 runs a short version into
# build/bench/quick-results; BENCH_BEFORE=DIR runs the test shell of an older release build's
# bin folder beside this one; the other BENCH_* settings are in bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${BENCH_BEFORE:-}" ] && [ ! -x "$BENCH_BEFORE/zunelo-test-shell" ]; then
  echo "BENCH_BEFORE=$BENCH_BEFORE holds no zunelo-test-shell" >&2
  exit 1
fi

bash scripts/bench_deps.sh

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j2 --target zunelo-test-shell zunelo_host_bench bare-window \
  bare-echo bare-scheme-server bare-direct

if [ -f bench/peers/qt/CMakeLists.txt ]; then
  cmake -S bench/peers/qt -B build/peers -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/peers -j2
fi

export ZUNELO_BIN_DIR="$PWD/build/bench/bin"
# The system's interpreter, for which the Debian packages (matplotlib, pywebview) are installed.
/usr/bin/python3 bench/engine/run.py 2> >(grep -v '^dbus-daemon' >&2)
