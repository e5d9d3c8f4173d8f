#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine and runs every test: unit tests, the page-script
# tests and the real-engine tests (each under its own virtual display); then the sanitizer runs
# and a short run of every fuzz target (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
source scripts/compile_cache.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$(nproc)"
ctest --preset debug -j2 "$@"
bash scripts/sanitize.sh
