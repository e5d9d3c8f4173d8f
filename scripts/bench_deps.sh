#!/usr/bin/env bash
# Installs what scripts/bench.sh needs on top of scripts/deps.sh: the peers the benchmarks
# compare with (pywebview, Qt WebEngine with QWebChannel), matplotlib for the plots, perf for
# bench/bare_direct/cost.py, and whatever the peers list in bench/peers/packages.txt. Kept out
# of deps.sh: building, running and testing Zunelo need none of it. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# python3-munkres is named so that apt satisfies matplotlib's font tools with it rather than with
# SciPy, whose build tools pull a Boost that conflicts with the one the project builds with.
pkgs=(python3-webview python3-matplotlib python3-munkres qt6-webengine-dev qt6-webchannel-dev
  linux-perf)
if [ -f bench/peers/packages.txt ]; then
  while read -r name _; do
    [[ -z "$name" || "$name" == \#* ]] || pkgs+=("$name")
  done < bench/peers/packages.txt
fi

source scripts/apt_install.sh
apt_install "${pkgs[@]}"
