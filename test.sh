#!/usr/bin/env bash
# The one test command: installs what is missing, builds into build/ and runs the test suite.
# With --sanitizers (always under CI) the suite runs again in an address/undefined-behaviour build
# (tests labelled "asan") and a thread-sanitizer build (tests labelled "tsan").
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

jobs=$(nproc)
run_suite() {  # build-dir cmake-args... -- ctest-args...
  local dir=$1; shift
  local cm=() ct=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do cm+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ct=("$@")
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNOC_WERROR=ON "${cm[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" 2>&1 | grep -v -E '^\[ *[0-9]+%\]' || true
  cmake --build "$dir" -j"$jobs" >/dev/null  # fails the script when the build failed
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ct[@]}"
}

sanitizers=false
[ "${CI:-}" = true ] && sanitizers=true
[ "${1:-}" = --sanitizers ] && sanitizers=true

if $sanitizers; then
  echo "== address and undefined-behaviour sanitizers"
  run_suite build-asan -DBRANNOC_SANITIZE=address,undefined -- -L asan
  echo "== thread sanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_suite build-tsan -DBRANNOC_SANITIZE=thread -- -L tsan
fi
if $sanitizers; then
  # Fuzz targets: a clang build of their own; every target runs for a bounded time from its seeds.
  echo "== fuzz targets"
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DBRANNOC_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target brannoc_fuzzers 2>&1 | grep -v -E '^\[ *[0-9]+%\]' || true
  cmake --build build-fuzz -j"$jobs" --target brannoc_fuzzers >/dev/null
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
fi
echo "== test suite"
run_suite build
