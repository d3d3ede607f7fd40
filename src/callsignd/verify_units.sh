#!/usr/bin/env bash
# Checks the systemd user units with systemd-analyze, the service unit's
# program pointed at the freshly built callsignd (the installed path need
# not exist yet). Skipped (exit 77) where systemd-analyze is missing.
set -euo pipefail
program="$1"
units_dir="$2"
command -v systemd-analyze >/dev/null || exit 77
scratch="$(mktemp -d "${TMPDIR:-/tmp}/units.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
cp "$units_dir/callsignd.socket" "$units_dir/callsignd-update.timer" "$scratch/"
for service in callsignd.service callsignd-update.service; do
  sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$units_dir/$service" >"$scratch/$service"
done
cd "$scratch"
XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify callsignd.socket callsignd.service \
  callsignd-update.service callsignd-update.timer
