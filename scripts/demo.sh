#!/usr/bin/env bash
# Runs the request server on the example BBS directory, in a scratch copy,
# and shows what it left: the replies, the hold file and the activity log.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages
build build/release -DCMAKE_BUILD_TYPE=Release

work="$(mktemp -d "${TMPDIR:-/tmp}/drovik-demo.XXXXXX")"
cp -R "$ROOT/examples/bbs/." "$work/"
# A runtime directory of its own, so the demo never talks to a sysop's service.
export XDG_RUNTIME_DIR="$work/.run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "== drovik in $work"
(cd "$work" && "$ROOT/build/release/src/drovik/drovik") || echo "(drovik exited with status $?)"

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
# shellcheck disable=SC2012
show $(cd "$work" && ls -- [0-9]*.OUT 2>/dev/null)
show DROVIK.LOG ERROR.LOG
echo
echo "== left in $work:"
ls "$work"
