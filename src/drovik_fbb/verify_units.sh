#!/usr/bin/env bash
# Checks the weekly rebuild's system units with systemd-analyze. Skipped
# (exit 77) where systemd-analyze is missing.
set -euo pipefail
units_dir="$1"
command -v systemd-analyze >/dev/null || exit 77
scratch="$(mktemp -d "${TMPDIR:-/tmp}/units.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/../../doc/man/scratch_manpath.sh"
use_source_pages "$scratch/man"
cp "$units_dir/drovik-fbb-rebuild.service" "$units_dir/drovik-fbb-rebuild.timer" "$scratch/"
cd "$scratch"
# verify prints what it finds wrong and exits non-zero for errors; a
# warning fails the check too.
out="$(systemd-analyze verify drovik-fbb-rebuild.service drovik-fbb-rebuild.timer 2>&1)" || {
  printf '%s\n' "$out"
  exit 1
}
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
