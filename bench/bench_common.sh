# Shared by the benchmark scripts; sourced, not run. Expects ROOT and BUILD to be set.

# Builds Brannoc, as3tool and the component's driver ftpxfer_bench into $BUILD (make sees what is new).
bench_build_programs() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j4 --target Brannoc as3tool ftpxfer_bench >"$BUILD/bench-build.log" 2>&1 ||
    { tail -20 "$BUILD/bench-build.log"; echo "build failed" >&2; exit 1; }
}

# A scratch folder W (named after $1), removed with everything the script started when it ends:
# the processes whose ids are in BENCH_PIDS (each ended by its own id), the process group
# BENCH_RUN_GROUP of a run under way and the server fixture, whose control pipe is descriptor 3
# (closing it stops the fixture's servers).
bench_scratch() {
  W=$(mktemp -d "/tmp/brannoc-$1-XXXXXX")
  chmod 755 "$W"  # the servers' users read and write below it
  BENCH_PIDS=()
  FIXTURE_PID=""
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

bench_cleanup() {
  local pid
  set +e
  [ -n "${BENCH_RUN_GROUP:-}" ] && kill -TERM -- "-$BENCH_RUN_GROUP" 2>/dev/null
  for pid in "${BENCH_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
  done
  if [ -n "$FIXTURE_PID" ]; then
    exec 3>&-
    for _ in $(seq 100); do kill -0 "$FIXTURE_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$FIXTURE_PID" 2>/dev/null
  fi
  for pid in "${BENCH_PIDS[@]}"; do
    wait "$pid" 2>/dev/null
  done
  rm -rf "$W"
}

bench_free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

bench_wait_port() {  # bench_wait_port PORT: until something listens on 127.0.0.1:PORT (10 s at most)
  for _ in $(seq 100); do
    (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# median, min and max of the numbers in file $1, one a line
bench_stats() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan nan nan"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}
