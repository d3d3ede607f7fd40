#!/usr/bin/env bash
# The yellow pages inside the real BBS FBB (Debian's fbb, xfbbd): lays out
# a throw-away BBS in a scratch directory on loopback with drovik-fbb as its
# QUERYX server, starts xfbbd, runs end_to_end.py against it, and stops
# xfbbd by its pid however the test ends.
#
#   tests/fbb/run.sh
#
# The programs tested are the installed ones (the CI installs the package
# first), or those named by the environment:
#   DROVIK_FBB       the server program FBB runs (default: drovik-fbb on PATH)
#   DROVIK_PROGRAM   the drovik the test compares with; also passed on to
#                    drovik-fbb, which then runs it (default: drovik on PATH,
#                    and drovik-fbb finds its own)
#   CORVANE_PROGRAM  the builder drovik-fbb --rebuild runs (default: the
#                    one beside drovik-fbb)
#   CALLSIGND        the callsign service the rebuild asks for place data
#                    (default: callsignd on PATH)
# FBB_TEST_KEEP=1 keeps the scratch directory (xfbbd stopped) to look at.
# Installs FBB's package when it is missing (scripts/setup.sh's
# FBB_PACKAGES); exits 77, skipped, with a message saying why when FBB
# cannot be installed. Runs as root or as any user (xfbbd needs no root
# for a telnet port above 1024). Bounded in time: about 2 minutes, most of
# it waiting for FBB's minute tick to take its import file.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/setup.sh
source "$here/../../scripts/setup.sh"
set +e
# shellcheck source=bbs.sh
source "$here/bbs.sh"
# shellcheck source=server_dir.sh
source "$here/server_dir.sh"
export LC_ALL=C

skip() {
  echo "SKIPPED: the FBB end-to-end test: $*"
  exit 77
}

if ! install_packages "${FBB_PACKAGES[@]}"; then
  skip "FBB cannot be installed (apt-get install ${FBB_PACKAGES[*]} failed)"
fi
if ! command -v xfbbd >/dev/null || ! command -v fbbgetconf >/dev/null; then
  skip "the fbb package is installed but has no xfbbd or fbbgetconf"
fi

server_program="${DROVIK_FBB:-$(command -v drovik-fbb)}"
oracle_program="${DROVIK_PROGRAM:-$(command -v drovik)}"
if [ -z "$server_program" ] || [ -z "$oracle_program" ]; then
  echo "FAILS: drovik-fbb or drovik is not installed (install the package, or name" \
    "the programs in DROVIK_FBB and DROVIK_PROGRAM)" >&2
  exit 1
fi
server_program="$(realpath "$server_program")"
oracle_program="$(realpath "$oracle_program")"
if [ -n "${DROVIK_PROGRAM:-}" ]; then
  export DROVIK_PROGRAM="$oracle_program"
fi
echo "FBB end-to-end: $server_program as the QUERYX server, compared with $oracle_program"

# A short path: xfbbd's path buffers are small (see bbs.sh).
dir="$(mktemp -d /tmp/fbbXXXX)" || exit 1
# shellcheck disable=SC2317  # run by the traps
finish() {
  stop_bbs "$dir"
  # The callsign service of the white-pages part, should the test have
  # ended before it stopped it.
  local service
  service="$(cat "$dir/callsignd.pid" 2>/dev/null)" || service=""
  if [ -n "$service" ] && [ "$(cat "/proc/$service/comm" 2>/dev/null)" = callsignd ]; then
    kill -TERM "$service" 2>/dev/null
  fi
  if [ -n "${FBB_TEST_KEEP:-}" ]; then
    echo "The BBS's directory is kept: $dir"
  else
    rm -rf "$dir"
  fi
}
test_pid=""
# shellcheck disable=SC2317  # run by the traps
interrupted() {
  [ -z "$test_pid" ] || kill -TERM "$test_pid" 2>/dev/null
  exit "$1"
}
trap finish EXIT
trap 'interrupted 130' INT
trap 'interrupted 143' TERM

# No callsign service until the white-pages part starts one: the replies
# carry no greeting, in FBB and in the oracle alike.
mkdir -m 700 "$dir/run"
export XDG_RUNTIME_DIR="$dir/run"
export CALLSIGN_SYSTEM_SOCKET_DIR="$dir/run/system"

port="$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')" || exit 1
lay_out_bbs "$dir" "$port" || exit 1
prepare_server_dir "$dir/server" "$server_program" "$here/../../examples/bbs" || exit 1
# The oracle's copy, taken before FBB ran anything in the server directory.
cp -a "$dir/server" "$dir/oracle" || exit 1
start_bbs "$dir" || exit 1

# In the background, so that a signal to this shell stops it at once.
timeout -k 10 360 python3 -B "$here/end_to_end.py" "$dir" "$port" "$dir/oracle" "$oracle_program" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=""
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "FAILS: the test did not end within 360 s"
  echo "--- drovik-fbb.log"
  tail -n 40 "$dir/server/drovik-fbb.log" 2>/dev/null
  echo "--- the end of xfbbd's log"
  tail -n 20 "$dir/xfbbd.log"
  [ "$status" -eq 77 ] && status=1
fi
exit "$status"
