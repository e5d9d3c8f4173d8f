#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine and runs every test: unit tests, the page-script
# tests and the real-engine tests (each under its own virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$(nproc)"
ctest --preset debug -j2 "$@"
