#!/usr/bin/env bash
# Builds the release tree in build/bench and runs the real-engine benchmarks one after the
# other (each starts its own virtual display): start-up time and memory of the shell against a
# bare WebKitGTK window, invoke round trips against a bare custom-scheme echo, then the delivery
# of one event emission to 1, 100 and 1,000 listeners. They print tables of figures and assert
# nothing. STARTUP_RUNS, INVOKE_ROUNDS and EVENTS_RUNS set the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j2

export ZUNELO_BIN_DIR="$PWD/build/bench/bin"
echo "== start-up: zunelo-test-shell vs bare-window =="
python3 bench/engine/startup.py --runs "${STARTUP_RUNS:-15}" 2> >(grep -v '^dbus-daemon' >&2)
echo
echo "== invoke: zunelo-test-shell (app origin) vs bare-echo =="
python3 bench/engine/invoke.py --rounds "${INVOKE_ROUNDS:-3}" 2> >(grep -v '^dbus-daemon' >&2)
echo
echo "== events: one emission to 1, 100 and 1,000 listeners of one web view =="
python3 bench/engine/events.py --runs "${EVENTS_RUNS:-3}" 2> >(grep -v '^dbus-daemon' >&2)
