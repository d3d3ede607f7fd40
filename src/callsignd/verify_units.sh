#!/usr/bin/env bash
# Checks the systemd units with systemd-analyze, each service unit's program
# pointed at the freshly built callsignd (the installed path need not exist
# yet): the user units and the machine's pass `verify`, and the machine's
# services are exposed at 2.0 or less by `security` (its threshold counts
# in tenths). Skipped (exit 77) where systemd-analyze is missing.
# Usage: verify_units.sh PROGRAM USER-UNITS-DIR SYSTEM-UNITS-DIR
set -euo pipefail
program="$1"
user_units="$2"
system_units="$3"
readonly MAX_EXPOSURE=20
command -v systemd-analyze >/dev/null || exit 77
scratch="$(mktemp -d "${TMPDIR:-/tmp}/units.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run" "$scratch/user" "$scratch/system"
source "$(dirname "$0")/../../doc/man/scratch_manpath.sh"
use_source_pages "$scratch/man"

# A copy of the units of `from` in `to`, the services starting `program`.
copy_units() {
  local from="$1" to="$2"
  cp "$from/callsignd.socket" "$from/callsignd-update.timer" "$to/"
  for service in callsignd.service callsignd-update.service; do
    sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$from/$service" >"$to/$service"
  done
}
copy_units "$user_units" "$scratch/user"
copy_units "$system_units" "$scratch/system"

status=0
(cd "$scratch/user" && XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify \
  callsignd.socket callsignd.service callsignd-update.service callsignd-update.timer) || status=1
(cd "$scratch/system" && systemd-analyze verify callsignd.socket callsignd.service \
  callsignd-update.service callsignd-update.timer) || status=1
for service in callsignd.service callsignd-update.service; do
  if ! report="$(cd "$scratch/system" &&
    systemd-analyze security --offline=yes --threshold=$MAX_EXPOSURE "$service" 2>&1)"; then
    echo "$report" >&2
    echo "FAIL: the machine's $service is exposed above ${MAX_EXPOSURE:0:1}.${MAX_EXPOSURE:1}" >&2
    status=1
  fi
done
exit $status
