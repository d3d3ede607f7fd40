#!/usr/bin/env bash
# In a scratch copy of the example BBS directory: rebuilds its lookup file
# from the example HLOOKUP.KX with the builder (place data from the example
# callsign data, served by callsignd), then runs the request server on the
# example requests and shows what it left: the replies, the hold file and
# the activity log.
# One line tells each step; the build's output shows only when it fails.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages
echo "Building..."
build --quiet build/release -DCMAKE_BUILD_TYPE=Release "-DBBS_WERROR=${BBS_WERROR:-OFF}"

work="$(mktemp -d "${TMPDIR:-/tmp}/drovik-demo.XXXXXX")"
cp -R "$ROOT/examples/bbs/." "$work/"
cp "$ROOT/examples/builder/HLOOKUP.KX" "$work/"
# A runtime directory of its own, so the demo never talks to a sysop's service.
export XDG_RUNTIME_DIR="$work/.run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The callsign service on the example database, so the replies greet by name.
echo "Importing the example callsign data..."
callsignd="$ROOT/build/release/src/callsignd/callsignd"
db="$work/.callsign/callsigns.db"
"$callsignd" import uls "$ROOT"/examples/callsign/{EN,HD,AM}.dat --db "$db" >/dev/null
"$callsignd" import canada "$ROOT/examples/callsign/amateur_delim.txt" --db "$db" >/dev/null
"$callsignd" import postal "$ROOT/examples/callsign/US.txt" --db "$db" >/dev/null

echo "Starting the callsign service..."
"$callsignd" serve --foreground --db "$db" 2>"$work/.callsign/callsignd.log" &
callsignd_pid=$!
trap 'kill "$callsignd_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "listening on" "$work/.callsign/callsignd.log" && break
  sleep 0.1
done
if ! grep -q "listening on" "$work/.callsign/callsignd.log"; then
  cat "$work/.callsign/callsignd.log"
  echo "(the service did not start: the replies carry no greeting)"
fi

echo "Rebuilding the lookup file HLOOKUP.YP from HLOOKUP.KX..."
# The menu key Y chooses HLOOKUP.YP; the builder shows every record, so its
# screen goes to a file and only its summary is shown.
status=0
(cd "$work" && printf Y | "$ROOT/build/release/src/corvane/corvane") >"$work/.callsign/corvane.out" 2>&1 ||
  status=$?
if [ $status -ne 0 ]; then
  cat "$work/.callsign/corvane.out"
  echo "(corvane exited with status $status)"
fi
tail -n 4 "$work/.callsign/corvane.out" | sed 's/^/   /'
echo "   With place data from the service, for example:"
grep -a '{' "$work/HLOOKUP.YP" | head -n 3 | tr -d '\r' | sed 's/^/   /'

echo "Checking the set-up (drovik --check)..."
(cd "$work" && "$ROOT/build/release/src/drovik/drovik" --check) | sed 's/^/   /' || true

echo "Answering the example requests in $work..."
# Its status lines go to a file, shown only when it fails.
status=0
(cd "$work" && "$ROOT/build/release/src/drovik/drovik") >"$work/.callsign/drovik.out" 2>&1 ||
  status=$?
if [ $status -ne 0 ]; then
  cat "$work/.callsign/drovik.out"
  echo "(drovik exited with status $status)"
fi

show() {
  local f
  for f in "$@"; do
    [ -f "$work/$f" ] || continue
    echo
    echo "== $f"
    tr -d '\r' <"$work/$f"
  done
}
show QUERYX.OUT
# shellcheck disable=SC2012,SC2046
show $(cd "$work" && ls -- [0-9]*.OUT 2>/dev/null)
show DROVIK.LOG ERROR.LOG
kill "$callsignd_pid" && wait "$callsignd_pid" || true
echo
echo "== left in $work:"
ls "$work"
