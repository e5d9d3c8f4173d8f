#!/usr/bin/env bash
# Sanitizer runs, called by scripts/test.sh after the ordinary tests:
#   - the unit tests and the GTK module's GLib helper tests under AddressSanitizer +
#     UndefinedBehaviorSanitizer (preset sanitize),
#   - the multi-threaded unit cases (tests/unit/*_race_test.cpp) under ThreadSanitizer (tsan),
#   - every fuzz target for a short time, after replaying its saved regressions (fuzz).
# Longer fuzzing: scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/compile_cache.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# GLib's slice allocator keeps freed blocks for reuse, which hides a leaked GError from LSan.
export G_SLICE=always-malloc

timed() {
  local start=$SECONDS
  "$@"
  echo "-- $((SECONDS - start)) s"
}

echo "== unit tests under ASan + UBSan"
timed bash -c "cmake --preset sanitize -DZUNELO_BENCH=OFF >/dev/null &&
  cmake --build --preset sanitize -j$jobs --target zunelo_unit_tests zunelo_glib_tests &&
  build/sanitize/bin/zunelo_unit_tests --gtest_brief=1 &&
  build/sanitize/bin/zunelo_glib_tests --gtest_brief=1"

echo "== multi-threaded cases under TSan"
timed bash -c "cmake --preset tsan >/dev/null &&
  cmake --build --preset tsan -j$jobs --target zunelo_race_tests &&
  build/tsan/bin/zunelo_race_tests --gtest_brief=1"

echo "== fuzz targets, short run"
timed bash -c "cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz -j$jobs &&
  ctest --preset fuzz -j$jobs"
