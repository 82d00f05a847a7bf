# Shared by the whole-program benchmarks; sourced, not run. Expects ROOT and BUILD to be set.

# Builds Brannoc and as3tool into $BUILD when either is missing.
bench_build_programs() {
  if [ ! -x "$BUILD/Brannoc" ] || [ ! -x "$BUILD/as3tool" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target Brannoc as3tool >/dev/null
  fi
}

# A scratch folder W (named after $1) that goes, with the FTP server started into FTPPID, when the
# script ends.
bench_scratch() {
  W=$(mktemp -d "/tmp/brannoc-$1-XXXXXX")
  FTPPID=""
  trap '[ -n "$FTPPID" ] && kill "$FTPPID" 2>/dev/null; rm -rf "$W"' EXIT
}
