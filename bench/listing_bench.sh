#!/usr/bin/env bash
# A large remote folder: whole Brannoc runs (parameter block to exit) that list a folder of 100,000
# files (LISTDIR) and that download the two files of it matching a mask (DOWNLOADFILES *.csv),
# against lftp and the curl command-line tool doing the same work on the same loopback FTP server
# (pyftpdlib): a directory listing; the name and directory listings and the two matching files.
# Last, the time from SIGTERM to the end of a Brannoc run caught in the mask case. Runs are interleaved
# (Brannoc, lftp, curl, Brannoc, ...); prints the median and the spread (min-max) of the wall
# seconds and the ratio of each median to the fastest peer's, and checks the downloaded bytes.
# Not a test: run it by hand.
#
#   bench/listing_bench.sh [BUILD_DIR]                 (default build/, built when missing)
#   BENCH_ENTRIES=30000 BENCH_RUNS=5 bench/listing_bench.sh
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$(mkdir -p "${1:-$ROOT/build}" && cd "${1:-$ROOT/build}" && pwd)
ENTRIES=${BENCH_ENTRIES:-100000}
RUNS=${BENCH_RUNS:-3}
PY=/usr/bin/python3

. "$HERE/bench_common.sh"
bench_build_programs
command -v lftp >/dev/null || { echo "lftp is missing"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing"; exit 1; }

bench_scratch listing-bench

export BRANNOC_DRIVE_C=$W/c
mkdir -p "$BRANNOC_DRIVE_C/ProgramData/Quenlar/WebEngine" "$BRANNOC_DRIVE_C/Config" "$W/ftp/big"
# The folder: empty .dat files and two .csv files with content, far apart in the listing.
$PY - "$W/ftp/big" "$ENTRIES" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    name = {count // 20: "want1.csv", count - count // 10: "want2.csv"}.get(i, "f%07d.dat" % i)
    with open(os.path.join(folder, name), "wb") as f:
        if name.endswith(".csv"):
            f.write(os.urandom(64 * 1024))
PY

PORT=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$PY -m pyftpdlib -i 127.0.0.1 -p "$PORT" -d "$W/ftp" -u bench -P bench-pass >"$W/server.log" 2>&1 &
FTPPID=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done
URL="ftp://bench:bench-pass@127.0.0.1:$PORT/big"

script() {  # script(name, command lines...)
  local name=$1
  shift
  {
    printf '%s\n' 'ONERROR MESSAGE "bench run failed"' 'FTPTYPE FTP' 'SETURL 127.0.0.1' "SETPORT $PORT" \
      'SETLOGIN bench' 'SETPASS bench-pass' 'SETPASSIVE' 'SETBINARYMODE' 'CONNECT' 'SETREMOTEDIR /big'
    printf '%s\n' "$@" 'DISCONNECT' 'DONE'
  } >"$W/$name.txt"
  "$BUILD/as3tool" encrypt "$W/$name.txt" "$BRANNOC_DRIVE_C/Config/$name.as3"
}
script LIST 'LISTDIR'
script MASK 'DOWNLOADFILES {DOWNLOAD}, "*.csv"'

fresh() { rm -rf "$1" && mkdir -p "$1"; }
brannoc() {  # brannoc(bank)
  printf '%s\r' '-configfile=C:\Config\Modes.tcf' "-bankid=$1" '-download=C:\In' '-d=hidden' \
    '-autoclose=true' '-END-' | "$BUILD/Brannoc" >/dev/null 2>"$W/err.txt"
  [ ! -s "$W/err.txt" ] || { echo "Brannoc $1 failed: $(head -c 300 "$W/err.txt")" >&2; return 1; }
}
brannoc_list() { brannoc LIST; }
brannoc_mask() { fresh "$BRANNOC_DRIVE_C/In" && brannoc MASK && check "$BRANNOC_DRIVE_C/In"; }
lftp_list() { lftp -c "open -u bench,bench-pass -p $PORT 127.0.0.1; cd big; ls" >/dev/null; }
lftp_mask() {
  fresh "$W/lftp" && lftp -c "open -u bench,bench-pass -p $PORT 127.0.0.1; cd big; mget -O $W/lftp *.csv" &&
    check "$W/lftp"
}
curl_list() { curl -sS "$URL/" -o /dev/null; }
curl_mask() {
  # The curl tool does not match remote masks itself: the same two listings as Brannoc's (names,
  # then the directory listing that tells files from folders), then each matching file.
  fresh "$W/curl"
  local name
  curl -sS "$URL/" -o /dev/null
  for name in $(curl -sS -l "$URL/" | tr -d '\r' | grep -E '\.csv$'); do
    curl -sS "$URL/$name" -o "$W/curl/$name" || return 1
  done
  check "$W/curl"
}
check() {  # every byte of both matching files, and nothing else
  local n
  n=$(find "$1" -type f | wc -l)
  [ "$n" -eq 2 ] && cmp -s "$W/ftp/big/want1.csv" "$1/want1.csv" && cmp -s "$W/ftp/big/want2.csv" "$1/want2.csv" ||
    { echo "wrong download in $1 ($n files)" >&2; return 1; }
}

seconds() {  # seconds(command): wall seconds of one run
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

report() {  # report(case, tools...): median, spread and ratio to the fastest peer's median
  local case=$1 tool best="" line
  shift
  echo "$case ($ENTRIES entries, $RUNS runs, wall seconds):"
  for tool in "$@"; do
    sort -n "$W/times.$case.$tool" | awk -v t="$tool" '{ v[NR] = $1 } END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s %.3f %.3f %.3f\n", t, m, v[1], v[NR] }' >>"$W/summary.$case"
  done
  best=$(awk '$1 != "brannoc" { print $2 }' "$W/summary.$case" | sort -n | head -1)
  while read -r line; do
    set -- $line
    awk -v t="$1" -v m="$2" -v lo="$3" -v hi="$4" -v b="$best" \
      'BEGIN { printf "  %-8s median %7.3f  spread %7.3f-%-7.3f  ratio to fastest peer %6.2f\n", t, m, lo, hi, m / b }'
  done <"$W/summary.$case"
}

for case in list mask; do
  for run in $(seq "$RUNS"); do
    for tool in brannoc lftp curl; do
      seconds "${tool}_$case" >>"$W/times.$case.$tool"
      echo >>"$W/times.$case.$tool"
    done
  done
  report "$case" brannoc lftp curl
done

# SIGTERM in the middle of the mask case: how long until the process has ended.
fresh "$BRANNOC_DRIVE_C/In"
printf '%s\r' '-configfile=C:\Config\Modes.tcf' '-bankid=MASK' '-download=C:\In' '-d=hidden' '-autoclose=true' \
  '-END-' >"$W/params"
"$BUILD/Brannoc" <"$W/params" >/dev/null 2>"$W/err.txt" &
BPID=$!
sleep "${BENCH_TERM_AFTER:-0.5}"
t0=$(date +%s.%N)
kill -TERM "$BPID" 2>/dev/null || echo "(the run had already ended)"
wait "$BPID" || true
t1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v e="$(head -c 100 "$W/err.txt")" \
  'BEGIN { printf "SIGTERM during the mask case: ended after %.3f s, standard error \"%s\"\n", b - a, e }'
