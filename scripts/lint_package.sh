#!/usr/bin/env bash
# Holds the Debian package to Debian's own checks: lintian --pedantic must
# report no error, warning or pedantic tag (the informational ones are
# shown, and the package's overrides say why they stand), and
# hardening-check must pass on every program it holds.
#
#   scripts/lint_package.sh PACKAGE.deb
set -euo pipefail
source "$(dirname "$0")/setup.sh"

[ $# -eq 1 ] || { echo "usage: lint_package.sh PACKAGE.deb" >&2; exit 2; }
deb="$1"
install_packages lintian devscripts binutils

status=0
# lintian warns when run as root; it checks the same.
report="$(lintian --pedantic --display-info "$deb" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' || true)"
[ -n "$report" ] && echo "$report"
if grep -qE '^[EWP]: ' <<<"$report"; then
  echo "FAILS: lintian reports errors, warnings or pedantic tags on $(basename "$deb")"
  status=1
fi

unpacked="$(mktemp -d "${TMPDIR:-/tmp}/bbs-lint.XXXXXX")"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in "$unpacked"/usr/bin/*; do
  skip=()
  # Debian 12's C start-up files (crt1.o, crti.o) carry no IBT and SHSTK
  # property, so no program linked there can have one, -fcf-protection or
  # not.
  skip+=(--nocfprotection)
  # The lintian override of corvane's fortify tag says why.
  [ "$(basename "$program")" = corvane ] && skip+=(--nofortify)
  if ! hardening-check "${skip[@]}" "$program"; then
    echo "FAILS: hardening-check on $(basename "$program")"
    status=1
  fi
done
[ $status -eq 0 ] && echo "The package passes lintian --pedantic and hardening-check."
exit $status
