#!/usr/bin/env bash
# The benchmarks: whole Brannoc runs (parameter block on standard input to exit, an enciphered
# script) and the FTP component driven alone (ftpxfer_bench), against lftp, the curl command-line
# tool and OpenSSH's sftp doing the same work on the same loopback servers, which this script
# starts and stops itself (vsftpd, vsftpd with explicit TLS and the scripted server of
# tests/fixtures/ftp_servers.py; an OpenSSH sshd configured as the tests' sshd fixture; pyftpdlib).
# Not a test: run it by hand, as root.
#
#   bench/run.sh [BUILD_DIR] [CASE ...]      BUILD_DIR default build/ (built when out of date);
#                                            CASE names or shell patterns ('ftp-*', '*small*')
#   BENCH_RUNS=3   runs per case; the tools take turns (run 1: A B C D, run 2: B C D A, ...)
#   BENCH_MB=1024  size of the large file     BENCH_SMALL=1000 small files    BENCH_STALL=20 seconds
#   BENCH_ENTRIES=100000  entries of the large folder
#   BENCH_PEER_LIMIT=60   a peer's run that takes longer is stopped; the peer sits out the case's
#                         further runs and is shown as "> 60 s"
#
# Cases:
#   {ftp,ftps,sftp}-big-{down,up}      one large file
#   {ftp,ftps,sftp}-small-{down,up}    1,000 files of 1-9 KiB by the mask *.dat (the remote folder also
#                                      holds files the mask leaves out; uploads send a folder of them)
#   folder-list, folder-mask           a folder of 100,000 entries: its full listing; the 2 files of
#                                      it that match *.csv (each peer lists and picks by itself)
#   folder-sigterm                     seconds from SIGTERM to the end of Brannoc's folder-mask run
#   start                              seconds from process start until the server receives the
#                                      first command (its time stamp; pyftpdlib)
#   stall                              processor seconds (user + system) of a client whose server
#                                      stops answering at RETR, over BENCH_STALL seconds
# Every tool uses TLS 1.2 (minimum and maximum) for FTPS. Every download and upload is checked
# against the source's SHA-256 sums; a mismatch or a failed tool is reported as FAILED and makes
# the exit status 1. Prints per case and tool the median, the spread (min-max), the ratio to the
# fastest peer (lftp, curl, sftp) and, for Brannoc, to the component alone; then a Markdown table,
# which also gives the median processor seconds of each tool and, for downloads, what flushing the
# peer's files to disk took afterwards (Brannoc and the component flush theirs within their time).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD_ARG=$ROOT/build
if [ $# -gt 0 ] && { [ -d "$1" ] || [[ $1 == */* ]]; }; then
  BUILD_ARG=$1
  shift
fi
mkdir -p "$BUILD_ARG"
BUILD=$(cd "$BUILD_ARG" && pwd)
RUNS=${BENCH_RUNS:-3}
MB=${BENCH_MB:-1024}
SMALL=${BENCH_SMALL:-1000}
ENTRIES=${BENCH_ENTRIES:-100000}
STALL=${BENCH_STALL:-20}
PY=/usr/bin/python3
PEERS=" lftp curl sftp "
PEER_LIMIT=${BENCH_PEER_LIMIT:-60}  # a peer's run that takes longer is stopped and the peer left out
LIMIT=${BENCH_LIMIT:-900}           # Brannoc's and the component's runs: longer is a failure

ALL_CASES=()
for kind in big-down big-up small-down small-up; do
  for proto in ftp ftps sftp; do ALL_CASES+=("$proto-$kind"); done
done
ALL_CASES+=(folder-list folder-mask folder-sigterm start stall)
CASES=()
for c in "${ALL_CASES[@]}"; do
  if [ $# -eq 0 ]; then CASES+=("$c"); continue; fi
  for pattern in "$@"; do
    # shellcheck disable=SC2053
    if [[ $c == $pattern ]]; then CASES+=("$c"); break; fi
  done
done
[ ${#CASES[@]} -gt 0 ] || { echo "no case matches: $*; cases: ${ALL_CASES[*]}" >&2; exit 2; }
# shellcheck disable=SC2053  # $1 is a pattern
wants() { local c; for c in "${CASES[@]}"; do [[ $c == $1 ]] && return 0; done; return 1; }

[ "$(id -u)" = 0 ] || { echo "run as root (the servers log in local users)" >&2; exit 2; }
for tool in lftp curl sftp ssh-keygen sha256sum /usr/sbin/sshd /usr/sbin/vsftpd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh)" >&2; exit 2; }
done

. "$HERE/bench_common.sh"
. "$HERE/bench_tools.sh"
echo "building in $BUILD ..." >&2
bench_build_programs
bench_scratch bench
# PUTFILES sends a single file when its folder argument holds a dot.
[[ $W != *.* ]] || { echo "the scratch folder $W holds a dot" >&2; exit 2; }
unset DISPLAY
export BRANNOC_DRIVE_C=$W/c BRANNOC_REGISTRY_DIR=$W/registry XDG_DATA_HOME=$W/xdg
mkdir -p "$BRANNOC_DRIVE_C/ProgramData/Quenlar/WebEngine" "$BRANNOC_DRIVE_C/Config" "$W/t" "$W/src/small"

# ---- servers ----
mkfifo "$W/fixture.ctl"
TMPDIR=$W $PY "$ROOT/tests/fixtures/ftp_servers.py" vsftpd vsftpd_tls scripted <"$W/fixture.ctl" \
  >"$W/fixture.out" 2>"$W/fixture.err" &
FIXTURE_PID=$!
exec 3>"$W/fixture.ctl"
for _ in $(seq 300); do grep -q '^READY' "$W/fixture.out" && break; sleep 0.1; done
grep -q '^READY' "$W/fixture.out" && ! grep -q '^ERROR' "$W/fixture.out" ||
  { echo "the server fixture did not start: $(cat "$W/fixture.out" "$W/fixture.err")" >&2; exit 1; }
fx() { sed -n "s/^$1=//p" "$W/fixture.out"; }
FTP_USER=$(fx vsftpd_user) FTP_PASS=$(fx vsftpd_password)
FTP_PORT=$(fx vsftpd_port) FTP_ROOT=$(fx vsftpd_root)
FTPS_PORT=$(fx vsftpd_tls_port) FTPS_ROOT=$(fx vsftpd_tls_root)
SCRIPTED_PORT=$(fx scripted_port)
SSH_PORT="" START_PORT=""

if wants 'sftp-*'; then
  # As the tests' sshd fixture: an RSA host key, internal-sftp, passwords without PAM; its SHA-1
  # signature allowed too, the only one the curl tool's libssh2 offers. The vsftpd user logs in (its
  # password for Brannoc, the component, lftp and curl; a key for OpenSSH's sftp, whose batch mode
  # takes no password) and finds the vsftpd folder at its local path.
  mkdir -p "$W/ssh" /run/sshd
  ssh-keygen -q -t rsa -b 2048 -N '' -f "$W/ssh/host_rsa"
  ssh-keygen -q -t ed25519 -N '' -f "$W/ssh/user_key"
  cp "$W/ssh/user_key.pub" "$W/ssh/authorized_keys"
  chmod 755 "$W/ssh" && chmod 644 "$W/ssh/authorized_keys"
  SSH_PORT=$(bench_free_port)
  printf '%s\n' "Port $SSH_PORT" 'ListenAddress 127.0.0.1' "HostKey $W/ssh/host_rsa" \
    "AuthorizedKeysFile $W/ssh/authorized_keys" 'StrictModes no' 'UsePAM no' 'PasswordAuthentication yes' \
    'KbdInteractiveAuthentication no' "AllowUsers $FTP_USER" 'Subsystem sftp internal-sftp' \
    'HostKeyAlgorithms +ssh-rsa' \
    "PidFile $W/ssh/sshd.pid" >"$W/ssh/sshd_config"
  /usr/sbin/sshd -D -f "$W/ssh/sshd_config" -E "$W/ssh/sshd.log" &
  BENCH_PIDS+=($!)
  bench_wait_port "$SSH_PORT"
fi

if wants start; then
  # pyftpdlib that notes the time each session's first command arrives (one line each).
  mkdir -p "$W/start_root"
  : >"$W/start.stamps"
  $PY - "$W/start_root" "$W/start.stamps" >"$W/start.port" 2>"$W/start.log" <<'PY' &
import sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, stamps = sys.argv[1], sys.argv[2]
auth = DummyAuthorizer()
auth.add_user("bench", "bench-pass", root, perm="elr")
class Handler(FTPHandler):
    stamped = False
    def pre_process_command(self, line, cmd, arg):
        if not self.stamped:
            self.stamped = True
            with open(stamps, "a") as f:
                f.write("%.6f\n" % time.time())
        return FTPHandler.pre_process_command(self, line, cmd, arg)
Handler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever(timeout=0.2)
PY
  BENCH_PIDS+=($!)
  for _ in $(seq 100); do [ -s "$W/start.port" ] && break; sleep 0.1; done
  START_PORT=$(cat "$W/start.port")
  bench_wait_port "$START_PORT"
fi

# ---- data (the same files behind every server: hard links) ----
mkdir -p "$FTP_ROOT/up" "$FTPS_ROOT/up" "$W/scripted"
chmod 777 "$FTP_ROOT/up" "$FTPS_ROOT/up"
if wants '*-big-*'; then
  echo "writing the ${MB} MB file ..." >&2
  head -c "$((MB * 1024 * 1024))" /dev/urandom >"$W/src/big.bin"
  ln "$W/src/big.bin" "$FTP_ROOT/big.bin"
  ln "$W/src/big.bin" "$FTPS_ROOT/big.bin"
  (cd "$W/src" && sha256sum big.bin >"$W/big.sums")
fi
if wants '*-small-*'; then
  echo "writing $SMALL small files ..." >&2
  $PY - "$W/src/small" "$FTP_ROOT/small" "$SMALL" <<'PY'
import os, sys
src, remote, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(remote)
for i in range(n):
    with open(os.path.join(src, "f%05d.dat" % i), "wb") as f:
        f.write(os.urandom(1024 + (i * 7919) % 8192))
for i in range(n // 50):  # names the mask leaves out, among the others
    with open(os.path.join(remote, "f%05d.txt" % (i * 50)), "wb") as f:
        f.write(os.urandom(2048))
PY
  ln "$W"/src/small/*.dat "$FTP_ROOT/small/"
  mkdir -p "$FTPS_ROOT/small"
  ln "$FTP_ROOT"/small/* "$FTPS_ROOT/small/"
  (cd "$W/src/small" && sha256sum -- *.dat >"$W/small.sums")
fi
if wants 'folder-*'; then
  echo "writing a folder of $ENTRIES entries ..." >&2
  $PY - "$FTP_ROOT/folder" "$ENTRIES" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    name = {count // 20: "want1.csv", count - count // 10: "want2.csv"}.get(i, "f%07d.dat" % i)
    with open(os.path.join(folder, name), "wb") as f:
        if name.endswith(".csv"):
            f.write(os.urandom(64 * 1024))
PY
  (cd "$FTP_ROOT/folder" && sha256sum want1.csv want2.csv >"$W/folder.sums")
fi

# ---- runs ----
FAILED=()
now() { echo "$EPOCHREALTIME"; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

tools_of() {  # the tools of a case, Brannoc first
  case $1 in
    sftp-*) echo brannoc component sftp lftp curl ;;
    stall) echo brannoc component curl ;;
    folder-sigterm) echo brannoc ;;
    *) echo brannoc component lftp curl ;;
  esac
}

one_run() {  # one_run TOOL: prepare, time, check; the case's number goes to $W/t/CASE.TOOL
  local tool=$1 rc t0 wall user sys why value first pid dog limit=$LIMIT
  [[ $PEERS == *" $tool "* ]] && limit=$PEER_LIMIT
  [ "$K" = stall ] && limit=$((limit + STALL))
  prepare_run "$tool"
  local stamps_before=0
  [ "$K" = start ] && stamps_before=$(wc -l <"$W/start.stamps")
  rm -f "$W/run.rc" "$W/run.time"
  # In a process group of its own, so that a run over its limit ends with all it started.
  set -m
  (
    set +e
    echo "$EPOCHREALTIME" >"$W/run.t0"
    { TIMEFORMAT='%3R %3U %3S'; time "do_$tool" >"$W/run.out" 2>"$W/run.err"; } 2>"$W/run.time"
    echo $? >"$W/run.rc"
  ) &
  pid=$!
  BENCH_RUN_GROUP=$pid
  set +m
  sleep "$limit" &
  dog=$!
  wait -n "$pid" "$dog" || true
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" || true
    BENCH_RUN_GROUP=""
    if [[ $PEERS == *" $tool "* ]]; then
      echo "$run" >"$W/t/$CASE.$tool.stopped"
      echo "  $CASE $tool: stopped after $limit s, left out of the further runs" >&2
    else
      FAILED+=("$CASE $tool: still running after $limit s")
      echo "FAILED: $CASE $tool: still running after $limit s" >&2
    fi
    kill "$dog" 2>/dev/null || true
    wait "$dog" 2>/dev/null || true
    return
  fi
  kill "$dog" 2>/dev/null || true
  wait "$dog" 2>/dev/null || true
  wait "$pid" || true
  BENCH_RUN_GROUP=""
  t0=$(cat "$W/run.t0")
  rc=$(cat "$W/run.rc")
  read -r wall user sys <"$W/run.time"
  why=""
  if [ "$K" = stall ]; then
    # It must have waited for the stalled server (and then given up).
    [ "${wall%.*}" -ge "$((STALL - 1))" ] || why="ended after $wall s, before the stall's end"
  elif [ "$rc" -ne 0 ]; then
    why="exit status $rc: $(head -c 300 "$W/run.err" | tr '\n' ' ')"
  else
    why=$(check_run "$tool" 2>&1) || true
  fi
  case $K in
    stall) value=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }') ;;
    start)
      first=$(sed -n "$((stamps_before + 1))p" "$W/start.stamps")
      [ -n "$first" ] || why="no command reached the server"
      value=$(sub "${first:-0}" "$t0")
      ;;
    *) value=$wall ;;
  esac
  if [ -n "$why" ]; then
    echo "FAILED: $CASE $tool: $why" >&2
    FAILED+=("$CASE $tool: $why")
    return
  fi
  echo "$value" >>"$W/t/$CASE.$tool"
  if [[ $PEERS == *" $tool "* && $K == *-down ]]; then
    # Brannoc and the component flush every download to disk before they end; the peers leave it
    # in the page cache. What that flush costs the peer, not counted in its time above:
    t0=$(now)
    find "$DEST" -type f -exec sync -- {} +
    sub "$(now)" "$t0" >>"$W/t/$CASE.$tool.flush"
    echo >>"$W/t/$CASE.$tool.flush"
  fi
  echo "$user $sys" | awk '{ printf "%.3f\n", $1 + $2 }' >>"$W/t/$CASE.$tool.cpu"
  printf '  %-16s %-10s %8s %s\n' "$CASE" "$tool" "$value" "$([ "$K" = stall ] && echo "cpu s (wall $wall)" || echo s)" >&2
}

sigterm_run() {  # Brannoc's folder-mask run, ended by SIGTERM halfway
  local after pid t0 t1
  after=${BENCH_TERM_AFTER:-}
  if [ -z "$after" ]; then
    after=0.5
    [ -s "$W/t/folder-mask.brannoc" ] && after=$(bench_stats "$W/t/folder-mask.brannoc" | awk '{ print $1 / 2 }')
  fi
  prepare_run brannoc
  "$BUILD/Brannoc" <"$W/params.folder-sigterm" >"$W/run.out" 2>"$W/run.err" &
  pid=$!
  sleep "$after"
  t0=$(now)
  if ! kill -TERM "$pid" 2>/dev/null; then
    FAILED+=("folder-sigterm: the run had ended before SIGTERM ($after s)")
    wait "$pid" || true
    return
  fi
  wait "$pid" || true
  t1=$(now)
  sub "$t1" "$t0" >>"$W/t/folder-sigterm.brannoc"
  echo >>"$W/t/folder-sigterm.brannoc"
  printf '  %-16s %-10s %8s s after SIGTERM at %s s; standard error: %s\n' folder-sigterm brannoc \
    "$(sub "$t1" "$t0")" "$after" "$(head -c 120 "$W/run.err" | tr '\n' ' ')" >&2
}

LOADS=()
for CASE in "${CASES[@]}"; do
  use_case "$CASE"
  read -ra TOOLS <<<"$(tools_of "$CASE")"
  [[ " ${TOOLS[*]} " == *" brannoc "* ]] && make_bank "$CASE"
  LOADS+=("$CASE $(cut -d' ' -f1-3 /proc/loadavg)")
  echo "$CASE:" >&2
  for run in $(seq "$RUNS"); do
    if [ "$CASE" = folder-sigterm ]; then sigterm_run; continue; fi
    n=${#TOOLS[@]}
    for i in $(seq 0 $((n - 1))); do
      tool=${TOOLS[$(((i + run - 1) % n))]}
      [ -e "$W/t/$CASE.$tool.stopped" ] || one_run "$tool"
    done
  done
done

# ---- report ----
unit_of() {
  case $1 in
    stall) echo "cpu s" ;;
    start) echo "s to 1st cmd" ;;
    folder-sigterm) echo "s to exit" ;;
    *) echo "wall s" ;;
  esac
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "kernel $(uname -r), scratch on $(findmnt -n -o FSTYPE -T "$W"), $RUNS runs, ${MB} MB, $SMALL small files," \
  "$ENTRIES entries"
printf '%s\n' "load average (1/5/15 min) at the start of each case:" "${LOADS[@]/#/  }"
echo
echo "| case | tool | median | spread (min-max) | vs fastest peer | Brannoc vs component | cpu s | peer's flush s |"
echo "|---|---|---|---|---|---|---|---|"
for CASE in "${CASES[@]}"; do
  read -ra TOOLS <<<"$(tools_of "$CASE")"
  declare -A MED=()
  best=""
  for tool in "${TOOLS[@]}"; do
    [ -s "$W/t/$CASE.$tool" ] && [ ! -e "$W/t/$CASE.$tool.stopped" ] || continue
    read -r m _ <<<"$(bench_stats "$W/t/$CASE.$tool")"
    MED[$tool]=$m
    if [[ $PEERS == *" $tool "* ]] && { [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
      best=$m
    fi
  done
  for tool in "${TOOLS[@]}"; do
    if [ -e "$W/t/$CASE.$tool.stopped" ]; then
      echo "| $CASE | $tool | > $PEER_LIMIT s (stopped in run $(cat "$W/t/$CASE.$tool.stopped")) | | | | | |"
      continue
    fi
    if [ ! -s "$W/t/$CASE.$tool" ]; then
      echo "| $CASE | $tool | FAILED | | | | | |"
      continue
    fi
    read -r m lo hi <<<"$(bench_stats "$W/t/$CASE.$tool")"
    vs_comp="-"
    [ "$tool" = brannoc ] && vs_comp=$(ratio "$m" "${MED[component]:-}")
    cpu="-"
    [ -s "$W/t/$CASE.$tool.cpu" ] && cpu=$(bench_stats "$W/t/$CASE.$tool.cpu" | cut -d' ' -f1)
    flush="-"
    [ -s "$W/t/$CASE.$tool.flush" ] && flush=$(bench_stats "$W/t/$CASE.$tool.flush" | cut -d' ' -f1)
    echo "| $CASE | $tool | $m $(unit_of "$CASE") | $lo-$hi | $(ratio "$m" "$best") | $vs_comp | $cpu | $flush |"
  done
  unset MED
done

if [ ${#FAILED[@]} -gt 0 ]; then
  echo
  echo "FAILED (${#FAILED[@]}):"
  printf '  %s\n' "${FAILED[@]}"
  exit 1
fi
