#!/usr/bin/env bash
# A first run of Brannoc, for a new user: installs missing packages and builds the programs when
# needed, starts a local FTP server on 127.0.0.1 with sample files, enciphers the sample bank script
# examples/DEMOBANK.txt, writes a parameter block the way the parent application does and runs
# Brannoc in the status display mode (a small progress window when a display is there, two lines on
# the terminal otherwise). Then it shows what arrived on both sides and the outcome on standard error
# and standard output.
#
#   tools/try-brannoc.sh            # uses build/ (made when missing)
#   BUILD=/path/to/build tools/try-brannoc.sh
#   KEEP=1 tools/try-brannoc.sh     # keeps the scratch folder (logs, drive C:, FTP folder)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}
PY=/usr/bin/python3

# Debian packages it needs (compilers, libraries, pyftpdlib): installed when missing, after saying so.
missing=$(tools/install-deps.sh --missing)
if [ -n "$missing" ]; then
  echo "== installing missing Debian packages with apt-get (needs root, or sudo asks for a password):"
  echo "   $missing"
  echo "   why: the compiler and libraries to build Brannoc, and pyftpdlib for the local FTP server"
  tools/install-deps.sh
fi

if [ ! -x "$BUILD/Brannoc" ] || [ ! -x "$BUILD/as3tool" ]; then
  echo "== building Brannoc and as3tool in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target Brannoc as3tool >/dev/null
fi

WORK=$(mktemp -d /tmp/try-brannoc-XXXXXX)
FTPPID=""
cleanup() {
  if [ -n "$FTPPID" ]; then
    kill "$FTPPID" 2>/dev/null || true
    wait "$FTPPID" 2>/dev/null || true
  fi
  if [ -n "${KEEP:-}" ]; then echo "(scratch folder kept: $WORK)"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# Drive C: of this run, with the engine's folders, a download folder and a file to send.
export BRANNOC_DRIVE_C=$WORK/c
mkdir -p "$BRANNOC_DRIVE_C/ProgramData/Quenlar/WebEngine" "$BRANNOC_DRIVE_C/Quenlar/Config" \
         "$BRANNOC_DRIVE_C/EDI/In" "$BRANNOC_DRIVE_C/EDI/Out"
printf "UNA:+.? 'UNB+UNOC:3+PAYROLL+DEMOBANK'UNH+1+PAYMUL'\r\n" > "$BRANNOC_DRIVE_C/EDI/Out/payments.edi"

# The bank's FTP server: statements to fetch in /outbox, an empty /inbox for the payments.
FTPROOT=$WORK/ftp
mkdir -p "$FTPROOT/outbox" "$FTPROOT/inbox"
printf 'STATEMENT 2026-01\r\nBALANCE 1200.00\r\n' > "$FTPROOT/outbox/2026-01.sta"
printf 'STATEMENT 2026-02\r\nBALANCE 1350.00\r\n' > "$FTPROOT/outbox/2026-02.sta"
printf 'not a statement\r\n' > "$FTPROOT/outbox/readme.txt"
PORT=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$PY -m pyftpdlib -i 127.0.0.1 -p "$PORT" -d "$FTPROOT" -u demo -P demo-pass -w >"$WORK/ftpserver.log" 2>&1 &
FTPPID=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
echo "== FTP server on 127.0.0.1:$PORT (user demo), folder $FTPROOT"

# The bank's script, enciphered as the engine expects it.
"$BUILD/as3tool" encrypt examples/DEMOBANK.txt "$BRANNOC_DRIVE_C/Quenlar/Config/DEMOBANK.as3"
echo "== script examples/DEMOBANK.txt enciphered into C:\\Quenlar\\Config\\DEMOBANK.as3"

# The parameter block: one option per line, each ended by CR, as the parent application writes it.
block=(
  '-configfile=C:\Quenlar\Config\Modes.tcf'
  '-bankid=DEMOBANK'
  '-download=C:\EDI\In'
  '-file=C:\EDI\Out\payments.edi'
  '-d=status'
  '-autoclose=true'
  '-appname=Payroll'
  '-ftphost=127.0.0.1'
  "-ftpport=$PORT"
  '-ftpuser=demo'
  '-ftppass=demo-pass'
  '-END-'
)
echo "== running Brannoc (status display)"
start=$(date +%s)
set +e
printf '%s\r' "${block[@]}" | "$BUILD/Brannoc" >"$WORK/stdout.txt" 2>"$WORK/stderr.txt"
rc=$?
set -e
echo "== Brannoc ended after $(( $(date +%s) - start )) s with exit code $rc"

echo "== downloaded into C:\\EDI\\In:"
ls -l "$BRANNOC_DRIVE_C/EDI/In" | tail -n +2 | sed 's/^/   /'
echo "== uploaded into the bank's /inbox:"
ls -l "$FTPROOT/inbox" | tail -n +2 | sed 's/^/   /'
if [ -s "$WORK/stderr.txt" ]; then
  echo "== outcome: FAILED: $(cat "$WORK/stderr.txt")"
else
  echo "== outcome: success (standard error is empty)"
fi
if [ -s "$WORK/stdout.txt" ]; then
  echo "== standard output: $(tr '\r' '\n' < "$WORK/stdout.txt")"
fi
if [ -n "${KEEP:-}" ]; then
  echo "== logs: ftpdebug.txt and brannoc.thread.log in $BRANNOC_DRIVE_C/ProgramData/Quenlar/WebEngine"
fi
