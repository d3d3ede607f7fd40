# shellcheck shell=bash
# A throw-away FBB BBS (xfbbd) in a scratch directory, on loopback only.
# Sourced by run.sh; every function returns non-zero with a message on
# standard error when it fails.
#
#   lay_out_bbs DIR PORT   the tree, the configuration, xfbbd's first start
#   start_bbs DIR          xfbbd in the background, until it listens; a
#                          watcher (watch_bbs.sh) bounds its life
#   stop_bbs DIR           SIGTERM to its pid, SIGKILL after a bound
#
# The tree (DIR at most 48 characters: xfbbd keeps its paths in buffers of
# about 80 bytes, the import file's lock name in fewer):
#   DIR/conf     fbb.conf (named by FBBCONF), port.sys, passwd.sys, ... and
#                the package's /etc/ax25/fbb files
#   DIR/data     xfbbd's data files; data/mail/mail.in is the import file
#   DIR/server   FBB's server directory (sdir)
#   DIR/xfbbd.log, DIR/xfbbd.pid   of the running xfbbd
# The BBS is N0BBS.#TST.USA.NOAM; its telnet port takes any call sign
# from 127.0.0.1 without a password.

readonly FBB_PACKAGE_CONFIG=/etc/ax25/fbb
readonly BBS_LOG_LIMIT=$((10 * 1024 * 1024))
# How long an xfbbd may run at most, whatever the test does (seconds).
readonly BBS_LIFETIME=900
BBS_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly BBS_SCRIPTS

# The first four letters of fbb.conf's keys are what xfbbd matches on; the
# package's defaults (fbbopt.conf) are kept for every key set nowhere here.
bbs_conf() {
  local dir="$1"
  cat <<EOF
version = FBB7.0.11
callsign = N0BBS.#TST.USA.NOAM
ssid = 1
qraloc = FN42AA
city = Testville
name = Sysop
sysop = N0SYS
config = $dir/conf
data = $dir/data
messages = $dir/data/mail
compressed = $dir/data/binmail
fbbdos = *,*,$dir/data/fbbdos,*,*,*,*,*
yapp = $dir/data/fbbdos/yapp
docs = $dir/docs
pg = $dir/pg
fdir = $dir/filter
sdir = $dir/server
tdir = $dir/tool
import = $dir/data/mail/mail.in
askinfo = NO
mask = 260
security = 1 63 1023
warning = 4
housekeeping = 99
fbbfwd = OK 32
server = QUERYX drovik-fbb Yellow pages
EOF
}

lay_out_bbs() {
  local dir="$1" port="$2"
  if [ ${#dir} -gt 48 ]; then
    echo "lay_out_bbs: $dir is longer than 48 characters" >&2
    return 1
  fi
  mkdir -p "$dir"/{conf,data/mail,data/binmail,data/wp,data/log,data/sat,data/fbbdos/yapp,docs,pg,filter,server,tool} || return 1
  # xfbbd spreads the messages over one directory per last digit.
  local digit
  for digit in 0 1 2 3 4 5 6 7 8 9; do
    mkdir -p "$dir/data/mail/mail$digit" "$dir/data/binmail/mail$digit" || return 1
  done
  cp -R "$FBB_PACKAGE_CONFIG"/. "$dir/conf/" || return 1
  rm -f "$dir/conf/fbbopt.conf"
  {
    # The package's defaults whose key is not set below (keys match on
    # their first four letters, case aside), then this BBS's own keys.
    local ours
    ours="$(bbs_conf "$dir" | cut -c1-4 | tr '[:upper:]' '[:lower:]' | sort -u | paste -sd'|')"
    grep -v '^[[:space:]]*#' "$FBB_PACKAGE_CONFIG/fbbopt.conf" | grep -v '^[[:space:]]*$' |
      grep -viE "^[[:space:]]*($ours)"
    bbs_conf "$dir"
  } >"$dir/conf/fbb.conf" || return 1
  # One telnet port of interface 9 on 127.0.0.1, the TCP port in the baud
  # column; TNC 0 is the file-forward pseudo port, TNC 1 the telnet users.
  cat >"$dir/conf/port.sys" <<EOF
 1     1
 1   9         127.0.0.1  $port
 0   0    0   0      0     0     0     0      00/01   ----  File-fwd.
 1   4    1   0      250   2     1     10     00/60   TU    Telnet
EOF
  echo "127.0.0.1 +" >"$dir/conf/passwd.sys"
  : >"$dir/conf/forward.sys"
  # The first start creates the data files, asking "(Y/N) ?" for each on
  # standard input, and asks again without end at the end of input: answer
  # yes, bounded in time and in output.
  local status=0
  (cd "$dir" && FBBCONF="$dir/conf/fbb.conf" timeout -k 5 60 \
    bash -c 'yes Y | xfbbd -i -n 2>&1 | head -c 1000000' >"$dir/xfbbd-init.log") || status=$?
  if [ ! -f "$dir/data/dirmes.sys" ]; then
    echo "lay_out_bbs: xfbbd -i left no data/dirmes.sys (status $status); its output:" >&2
    tail -n 20 "$dir/xfbbd-init.log" >&2
    return 1
  fi
}

# bbs_listens PORT: whether something listens on 127.0.0.1:PORT, seen
# without connecting (a connection that never logs in upsets xfbbd's log).
bbs_listens() {
  ss -Hltn "sport = :$1" 2>/dev/null | grep -q .
}

start_bbs() {
  local dir="$1" port
  port="$(awk 'NR == 2 { print $4 }' "$dir/conf/port.sys")"
  (cd "$dir" && FBBCONF="$dir/conf/fbb.conf" exec setsid xfbbd -n -v \
    </dev/null >"$dir/xfbbd.log" 2>&1) &
  echo $! >"$dir/xfbbd.pid"
  local pid tries=0
  pid="$(cat "$dir/xfbbd.pid")"
  until bbs_listens "$port"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "start_bbs: xfbbd ended before it listened on port $port; its log:" >&2
      tail -n 20 "$dir/xfbbd.log" >&2
      return 1
    fi
    if [ "$tries" -ge 300 ]; then
      echo "start_bbs: xfbbd does not listen on port $port after 30 s" >&2
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  # The watcher stops it should this shell die without stopping it.
  setsid "$BBS_SCRIPTS/watch_bbs.sh" "$pid" "$$" "$dir/xfbbd.log" "$BBS_LOG_LIMIT" \
    "$BBS_LIFETIME" </dev/null &
  echo $! >"$dir/watch.pid"
}

# stop_bbs DIR: stops the xfbbd started by start_bbs (only that pid, and
# only while it is still an xfbbd), SIGKILL when SIGTERM has not ended it
# within 15 s. Safe to call when it never started or already stopped.
stop_bbs() {
  local dir="$1" pid watch
  pid="$(cat "$dir/xfbbd.pid" 2>/dev/null)" || pid=""
  watch="$(cat "$dir/watch.pid" 2>/dev/null)" || watch=""
  if [ -n "$watch" ]; then
    kill "$watch" 2>/dev/null
  fi
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xfbbd ]; then
    kill -TERM "$pid" 2>/dev/null
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 150 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "stop_bbs: xfbbd $pid still runs 15 s after SIGTERM: SIGKILL" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  rm -f "$dir/xfbbd.pid" "$dir/watch.pid"
}
