# The work of each tool in each case of bench/run.sh; sourced, not run.
#
# Set by use_case before a case runs: K (the kind: big-down, small-up, folder-mask, start, stall ...),
# PORT, U, PW (the log-in), RROOT (the server's folder as a local path), and per protocol:
#   CODE, TYPE      the component's protocol code and Brannoc's FTPTYPE word
#   LSET, LOPEN     lftp's settings and its open command; LDIR the remote folder lftp starts from
#   CURLO, CBASE    the curl tool's options and the URL of the server's folder
# DEST is the local folder a download goes to (Brannoc's is its -download= folder C:\In).

use_case() {  # use_case CASE
  local proto=${1%%-*}
  K=${1#*-}
  U=$FTP_USER PW=$FTP_PASS LDIR="" LSET="" CURLO=(-sS)
  case $proto in
    ftp | folder) PORT=$FTP_PORT RROOT=$FTP_ROOT CODE=0 TYPE=FTP ;;
    ftps) PORT=$FTPS_PORT RROOT=$FTPS_ROOT CODE=3 TYPE=FTPS ;;
    sftp) PORT=$SSH_PORT RROOT=$FTP_ROOT CODE=1 TYPE=SFTP ;;
    start) PORT=$START_PORT RROOT=/ CODE=0 TYPE=FTP U=bench PW=bench-pass K=start ;;
    stall) PORT=$SCRIPTED_PORT RROOT=/ CODE=0 TYPE=FTP U=freeze-RETR PW=x K=stall ;;
  esac
  [ "$proto" = folder ] && K=$1
  case $TYPE in
    FTP)
      LSET="set ftp:ssl-allow no; set ftp:passive-mode on"
      LOPEN="open -u $U,$PW -p $PORT 127.0.0.1"
      CBASE="ftp://127.0.0.1:$PORT"
      ;;
    FTPS)
      # Every tool on TLS 1.2 alone: the component allows nothing else.
      LSET="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate no"
      LSET+="; set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.2; set ftp:passive-mode on"
      LOPEN="open -u $U,$PW -p $PORT 127.0.0.1"
      CBASE="ftp://127.0.0.1:$PORT"
      CURLO+=(--ssl-reqd -k --tlsv1.2 --tls-max 1.2)
      ;;
    SFTP)
      # OpenSSH's own tools on the cipher the component negotiates (its default is chacha20).
      LSET="set sftp:connect-program \"ssh -a -x $SSH_SAME -o PubkeyAuthentication=no\""
      LOPEN="open -u $U,$PW -p $PORT sftp://127.0.0.1"
      LDIR=$RROOT/
      CBASE="sftp://127.0.0.1:$PORT$RROOT"
      CURLO+=(-k)
      ;;
  esac
}

# Brannoc's script for the case (bank id = the case name in capitals, without dashes), enciphered
# with as3tool, and the parameter block that runs it.
make_bank() {  # make_bank CASE
  local bank body=()
  bank=$(tr -d - <<<"${1^^}")
  case $K in
    big-down) body=("GET C:\\In, $RROOT/big.bin") ;;
    big-up) body=("PUT $W/src/big.bin, $RROOT/up/big.bin") ;;
    small-down) body=("SETREMOTEDIR $RROOT/small" 'DOWNLOADFILES {DOWNLOAD}, "*.dat"') ;;
    small-up) body=("PUTFILES $W/src/small, $RROOT/up") ;;
    folder-list) body=("SETREMOTEDIR $RROOT/folder" 'LISTDIR') ;;
    folder-mask | folder-sigterm) body=("SETREMOTEDIR $RROOT/folder" 'DOWNLOADFILES {DOWNLOAD}, "*.csv"') ;;
    start) body=() ;;
    stall) body=("TIMEOUT $STALL" 'GET C:\In, x.txt') ;;
  esac
  printf '%s\n' 'ONERROR MESSAGE "bench run failed"' "FTPTYPE $TYPE" 'SETURL 127.0.0.1' "SETPORT $PORT" \
    "SETLOGIN $U" "SETPASS $PW" 'SETPASSIVE' 'SETBINARYMODE' 'CONNECT' "${body[@]}" 'DISCONNECT' 'DONE' \
    >"$W/bank.txt"
  "$BUILD/as3tool" encrypt "$W/bank.txt" "$BRANNOC_DRIVE_C/Config/$bank.as3" >/dev/null
  rm -f "$W/bank.txt"
  printf '%s\r' '-configfile=C:\Config\Modes.tcf' "-bankid=$bank" '-download=C:\In' '-d=hidden' \
    '-autoclose=true' '-END-' >"$W/params.$1"
}

do_brannoc() {
  "$BUILD/Brannoc" <"$W/params.$CASE" || return
  # A run that went wrong says so on standard error, whatever its exit status.
  [ ! -s "$W/run.err" ] || [ "$K" = stall ]
}

do_component() {
  local c=("$BUILD/ftpxfer_bench" "$CODE" "$PORT" "$U" "$PW")
  case $K in
    big-down) "${c[@]}" get "$DEST/big.bin" "$RROOT/big.bin" ;;
    big-up) "${c[@]}" put "$W/src/big.bin" "$RROOT/up/big.bin" ;;
    small-down) "${c[@]}" getfiles "$DEST" "$RROOT/small" '*.dat' ;;
    small-up) "${c[@]}" putfiles "$W/src/small" "$RROOT/up" ;;
    folder-list) "${c[@]}" list - "$RROOT/folder" ;;
    folder-mask) "${c[@]}" getfiles "$DEST" "$RROOT/folder" '*.csv' ;;
    start) "${c[@]}" connect - - ;;
    stall) BENCH_TIMEOUT=$STALL "${c[@]}" get "$DEST/x.txt" x.txt ;;
  esac
}

do_lftp() {
  local cmds
  case $K in
    big-down) cmds="get ${LDIR}big.bin -o $DEST/big.bin" ;;
    big-up) cmds="put $W/src/big.bin -o ${LDIR}up/big.bin" ;;
    small-down) cmds="cd ${LDIR}small; mget -O $DEST *.dat" ;;
    small-up) cmds="cd ${LDIR}up; mput $W/src/small/*.dat" ;;
    folder-list) cmds="cd folder; ls" ;;
    folder-mask) cmds="cd folder; mget -O $DEST *.csv" ;;
    start) cmds="ls" ;;
  esac
  lftp -c "set cmd:fail-exit yes; $LSET; $LOPEN; $cmds"
}

do_curl() {
  local c=(curl "${CURLO[@]}" -u "$U:$PW")
  case $K in
    big-down) "${c[@]}" "$CBASE/big.bin" -o "$DEST/big.bin" ;;
    big-up) "${c[@]}" -T "$W/src/big.bin" "$CBASE/up/big.bin" ;;
    small-down) curl_pick small '[.]dat$' ;;
    small-up)
      local f
      for f in "$W"/src/small/*.dat; do
        printf 'upload-file = "%s"\nurl = "%s/up/%s"\n' "$f" "$CBASE" "${f##*/}"
      done >"$W/curl.cfg"
      "${c[@]}" -K "$W/curl.cfg"
      ;;
    folder-list) "${c[@]}" "$CBASE/folder/" ;;
    folder-mask) curl_pick folder '[.]csv$' ;;
    start) "${c[@]}" "$CBASE/" -o /dev/null ;;
    stall) "${c[@]}" -m "$STALL" "$CBASE/x.txt" -o "$DEST/x.txt" ;;
  esac
}

# The curl tool does not match remote names itself: it lists the folder, the plain files whose
# names match are picked from the listing and fetched by one more curl process (one connection).
curl_pick() {  # curl_pick FOLDER NAME_PATTERN
  curl "${CURLO[@]}" -u "$U:$PW" "$CBASE/$1/" >"$W/curl.list" || return
  tr -d '\r' <"$W/curl.list" | awk -v re="$2" -v base="$CBASE/$1/" -v dest="$DEST" \
    '/^-/ && $NF ~ re { printf "url = \"%s%s\"\noutput = \"%s/%s\"\n", base, $NF, dest, $NF }' >"$W/curl.cfg"
  curl "${CURLO[@]}" -u "$U:$PW" -K "$W/curl.cfg"
}

SSH_SAME="-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o Ciphers=aes128-gcm@openssh.com"

do_sftp() {
  case $K in
    big-down) echo "get $RROOT/big.bin $DEST/big.bin" ;;
    big-up) echo "put $W/src/big.bin $RROOT/up/big.bin" ;;
    small-down) echo "get $RROOT/small/*.dat $DEST/" ;;
    small-up) echo "put $W/src/small/*.dat $RROOT/up/" ;;
  esac >"$W/sftp.batch"
  sftp -q -b "$W/sftp.batch" -i "$W/ssh/user_key" $SSH_SAME -o LogLevel=ERROR -P "$PORT" "$U@127.0.0.1"
}

# ---- before and after each run (not timed) ----

prepare_run() {  # prepare_run TOOL: empty download folder, empty upload folder, data on disk
  if [ "$1" = brannoc ]; then DEST=$BRANNOC_DRIVE_C/In; else DEST=$W/dl/$1; fi
  # Every tool's downloads go, whoever ran last: each run then starts with the memory of the last
  # run's files just freed. Left in place, Brannoc's gigabyte made the run after it (the component's,
  # in turn order) take fresh memory, which this virtual machine first has to back: its writes into
  # the page cache took twice as long.
  rm -rf "$BRANNOC_DRIVE_C/In" "$W/dl"
  mkdir -p "$DEST"
  if [ "${K#*-}" = up ]; then
    find "$RROOT/up" -mindepth 1 -delete
  fi
  sync
}

# Every byte that arrived against the source's checksums, and nothing else in the folder.
same_files() {  # same_files FOLDER SUMS_FILE
  local want have
  want=$(wc -l <"$2")
  have=$(find "$1" -mindepth 1 | wc -l)
  [ "$have" -eq "$want" ] || { echo "$have entries in $1, $want expected"; return 1; }
  local bad
  bad=$(cd "$1" && sha256sum --quiet --strict -c "$2" 2>&1 | head -5)
  [ -z "$bad" ] || { echo "$bad"; return 1; }
}

check_run() {  # check_run TOOL: nonzero with a reason on standard output when the work is wrong
  local up=$RROOT/up
  case $K in
    big-down) same_files "$DEST" "$W/big.sums" ;;
    big-up) same_files "$up" "$W/big.sums" ;;
    small-down) same_files "$DEST" "$W/small.sums" ;;
    small-up) same_files "$up" "$W/small.sums" ;;
    folder-mask) same_files "$DEST" "$W/folder.sums" ;;
    folder-list)
      local lines
      case $1 in
        brannoc) return 0 ;;
        component) lines=$(awk '{ print $2 }' "$W/run.out") ;;
        *) lines=$(wc -l <"$W/run.out") ;;
      esac
      [ "$lines" -eq "$ENTRIES" ] || { echo "$lines lines listed, $ENTRIES expected"; return 1; }
      ;;
  esac
}
