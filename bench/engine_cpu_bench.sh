#!/usr/bin/env bash
# Processor time of a whole Brannoc run that downloads one large file (200 MB by default) from a
# local FTP server, against the curl command-line tool fetching the same file from the same server.
# The engine's worker waits for the transfer on its message queue; this shows what that wait costs
# on top of the transfer itself. Not a test: run it by hand.
#
#   bench/engine_cpu_bench.sh [BUILD_DIR]        (default build/, built when missing)
#   BENCH_MB=500 bench/engine_cpu_bench.sh
#
# Prints user+system seconds of each client process and the ratio Brannoc / curl (the server's own
# processor time is not counted). A ratio near 1 means the engine adds next to nothing.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$(mkdir -p "${1:-$ROOT/build}" && cd "${1:-$ROOT/build}" && pwd)
MB=${BENCH_MB:-200}
PY=/usr/bin/python3

. "$HERE/bench_common.sh"
bench_build_programs

bench_scratch cpu-bench

export BRANNOC_DRIVE_C=$W/c
mkdir -p "$BRANNOC_DRIVE_C/ProgramData/Quenlar/WebEngine" "$BRANNOC_DRIVE_C/Config" "$BRANNOC_DRIVE_C/In" "$W/ftp" \
         "$W/curl"
head -c "$((MB * 1024 * 1024))" /dev/urandom >"$W/ftp/big.bin"
PORT=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$PY -m pyftpdlib -i 127.0.0.1 -p "$PORT" -d "$W/ftp" -u bench -P bench-pass >"$W/server.log" 2>&1 &
FTPPID=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

cat >"$W/BENCH.txt" <<SCRIPT
ONERROR MESSAGE "download failed"
FTPTYPE FTP
SETURL 127.0.0.1
SETPORT $PORT
SETLOGIN bench
SETPASS bench-pass
SETPASSIVE
SETBINARYMODE
CONNECT
SETREMOTEDIR /
DOWNLOADFILES {DOWNLOAD}, "big.bin"
DISCONNECT
DONE
SCRIPT
"$BUILD/as3tool" encrypt "$W/BENCH.txt" "$BRANNOC_DRIVE_C/Config/BENCH.as3"

# Processor seconds (user + system) and wall seconds of one command, from bash's own timer.
cpu_of() {
  local out
  out=$( { TIMEFORMAT='%U %S %R'; time "$@" >/dev/null 2>"$W/err.txt"; } 2>&1 )
  set -- $out
  awk -v u="$1" -v s="$2" -v r="$3" 'BEGIN { printf "%.2f %.2f", u + s, r }'
}

run_brannoc() {
  printf '%s\r' '-configfile=C:\Config\Modes.tcf' '-bankid=BENCH' '-download=C:\In' '-d=hidden' \
    '-autoclose=true' '-END-' | "$BUILD/Brannoc"
}
run_curl() { curl -s -o "$W/curl/big.bin" "ftp://bench:bench-pass@127.0.0.1:$PORT/big.bin"; }

read -r b_cpu b_real <<<"$(cpu_of run_brannoc)"
[ -s "$W/err.txt" ] && { echo "Brannoc failed: $(cat "$W/err.txt")"; exit 1; }
cmp -s "$W/ftp/big.bin" "$BRANNOC_DRIVE_C/In/big.bin" || { echo "Brannoc's download differs"; exit 1; }
read -r c_cpu c_real <<<"$(cpu_of run_curl)"
cmp -s "$W/ftp/big.bin" "$W/curl/big.bin" || { echo "curl's download differs"; exit 1; }

echo "download of $MB MB over loopback FTP (pyftpdlib), client processor time (user+system):"
printf '  %-8s %6s s cpu  %6s s wall\n' Brannoc "$b_cpu" "$b_real" curl "$c_cpu" "$c_real"
awk -v b="$b_cpu" -v c="$c_cpu" 'BEGIN { if (c > 0) printf "  ratio Brannoc/curl: %.2f\n", b / c }'
