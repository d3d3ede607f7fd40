#!/usr/bin/env bash
# Checks the installed Debian package on this machine: its files are where
# they belong and on the disk, man finds each program's page, the programs
# run and show the package's release, the declared dependencies, the
# systemd units pass systemd-analyze (the machine's services within the
# exposure bound), the machine service's user, group and database directory
# are made, and the installed drovik answers the installed example requests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly PACKAGE=bbs-directory
readonly PROGRAMS=(drovik drovik-fbb corvane callsignd)
# Each program's manual page: the service's is in section 8.
page_of() { [ "$1" = callsignd ] && echo "man8/$1.8" || echo "man1/$1.1"; }
readonly DOC="/usr/share/doc/$PACKAGE"
readonly SYSTEM_UNITS=(callsignd.socket callsignd.service callsignd-update.service
  callsignd-update.timer)
# The machine's services may be exposed at most this much by
# `systemd-analyze security` (in tenths: 2.0).
readonly MAX_EXPOSURE=20

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/bbs-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The files the package must hold: the programs, a page each, the units
# of dist/systemd, the documents and every file of examples/.
expected_files() {
  local name unit file
  for name in "${PROGRAMS[@]}"; do
    echo "/usr/bin/$name"
    echo "/usr/share/man/$(page_of "$name").gz"
  done
  for unit in "$ROOT"/dist/systemd/*.in; do
    unit="$(basename "$unit" .in)"
    echo "/usr/lib/systemd/user/$unit"
  done
  for unit in "${SYSTEM_UNITS[@]}"; do echo "/usr/lib/systemd/system/$unit"; done
  echo /usr/lib/sysusers.d/callsignd.conf
  echo /usr/lib/tmpfiles.d/callsignd.conf
  echo "$DOC/README.md"
  echo "$DOC/copyright"
  echo "$DOC/changelog.Debian.gz"
  echo "/usr/share/lintian/overrides/$PACKAGE"
  # The format documents; doc/architecture.md is the source tree's, for its
  # developers, and stays out of the package.
  for file in "$ROOT"/doc/*.md; do
    [ "$(basename "$file")" = architecture.md ] || echo "$DOC/$(basename "$file")"
  done
  (cd "$ROOT" && find examples -type f | sed "s|^|$DOC/|")
  # What drovik-fbb --setup copies, without the sample requests.
  (cd "$ROOT/examples/bbs" && find . -type f ! -name QUERYX.IN | sed "s|^\./|/usr/share/$PACKAGE/bbs/|")
}

check_files() {
  dpkg-query -L "$PACKAGE" | sort >"$scratch/listed"
  local file
  while read -r file; do
    grep -qxF "$file" "$scratch/listed" || fail "$PACKAGE does not hold $file"
    [ -f "$file" ] || fail "$file is not on the disk"
  done < <(expected_files)
  [ ! -e "/usr/share/$PACKAGE/bbs/QUERYX.IN" ] ||
    fail "/usr/share/$PACKAGE/bbs holds the sample requests, which drovik-fbb --setup would copy"
  for file in "${PROGRAMS[@]/#//usr/bin/}"; do
    [ -x "$file" ] || fail "$file is not executable"
  done
}

check_pages() {
  local name found page
  for name in "${PROGRAMS[@]}"; do
    found="$(man -w "$name" 2>/dev/null)" || found=""
    page="$(page_of "$name")"
    [ "$found" = "/usr/share/man/$page.gz" ] ||
      fail "man -w $name finds '${found}', not the package's page"
    zcat "/usr/share/man/$page.gz" | cmp -s - "$ROOT/doc/man/${page#*/}" ||
      fail "the installed page of $name is not doc/man/${page#*/}"
  done
}

# The release the programs show is the package's version without its
# Debian revision: V2.13A for 2.13A-2.
check_versions() {
  local version release name shown
  version="$(dpkg-query -W -f='${Version}' "$PACKAGE")"
  release="V${version%-*}"
  for name in drovik drovik-fbb corvane callsignd; do
    shown="$("/usr/bin/$name" --version 2>&1)" || fail "/usr/bin/$name --version failed"
    grep -qF "$release" <<<"$shown" || fail "/usr/bin/$name --version shows '$shown', not $release"
  done
}

check_fields() {
  local depends suggests recommends
  depends="$(dpkg-query -W -f='${Depends}' "$PACKAGE")"
  suggests="$(dpkg-query -W -f='${Suggests}' "$PACKAGE")"
  recommends="$(dpkg-query -W -f='${Recommends}' "$PACKAGE")"
  local names lib
  names="$(sed -e 's/ ([^)]*)//g' -e 's/, */\n/g' <<<"$depends")"
  for lib in libc6 libstdc++6 libsqlite3-0 libzip4 libcurl4 libssl3; do
    grep -qxF "$lib" <<<"$names" || fail "Depends ($depends) lacks $lib"
  done
  [ "$suggests" = fbb ] || fail "Suggests is '$suggests', not fbb"
  [ "$recommends" = ca-certificates ] || fail "Recommends is '$recommends', not ca-certificates"
  # The changelog's first entry is the installed version.
  local logged
  logged="$(zcat "$DOC/changelog.Debian.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')"
  [ "$logged" = "$(dpkg-query -W -f='${Version}' "$PACKAGE")" ] ||
    fail "the changelog's first entry is $logged, not the installed version"
}

check_units() {
  local units=() unit
  for unit in "$ROOT"/dist/systemd/*.in; do
    units+=("/usr/lib/systemd/user/$(basename "$unit" .in)")
  done
  grep -qx "ExecStart=/usr/bin/callsignd .*" /usr/lib/systemd/user/callsignd.service ||
    fail "callsignd.service does not start /usr/bin/callsignd"
  grep -qx "ExecStart=/usr/bin/callsignd serve --system .*" /usr/lib/systemd/system/callsignd.service ||
    fail "the system callsignd.service does not start /usr/bin/callsignd serve --system"
  if ! command -v systemd-analyze >/dev/null; then
    echo "NOTE: no systemd-analyze: the units' check is left out"
    return
  fi
  mkdir -m 700 "$scratch/run"
  (cd "$scratch" && XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify "${units[@]}") ||
    fail "systemd-analyze --user verify rejects the installed units"
  (cd "$scratch" && systemd-analyze verify "${SYSTEM_UNITS[@]/#//usr/lib/systemd/system/}") ||
    fail "systemd-analyze verify rejects the installed system units"
  for unit in callsignd.service callsignd-update.service; do
    systemd-analyze security --offline=yes --threshold=$MAX_EXPOSURE \
      "/usr/lib/systemd/system/$unit" >"$scratch/security" 2>&1 ||
      fail "the system unit $unit is exposed above 2.0: $(tail -1 "$scratch/security")"
  done
}

# What the maintainer scripts make: the user callsignd in the group
# callsign, and the database directory the service and the group write to.
check_service_account() {
  getent group callsign >/dev/null || fail "the package made no group callsign"
  local group
  group="$(id -gn callsignd 2>/dev/null)" || group=""
  [ "$group" = callsign ] || fail "the package made no user callsignd in the group callsign"
  local dir=/var/lib/callsign-service shown
  shown="$(stat -c '%a %U %G' "$dir" 2>/dev/null)" || shown="missing"
  [ "$shown" = "2770 callsignd callsign" ] ||
    fail "$dir is '$shown', not 2770 callsignd callsign"
}

# The installed drovik on a scratch copy of the installed example BBS
# directory, with runtime and machine socket directories of its own so that
# no running callsign service is asked: every request answered, the request
# file gone.
check_example_run() {
  local bbs="$scratch/bbs" code=0
  cp -R "$DOC/examples/bbs" "$bbs"
  mkdir -m 700 "$scratch/example-run"
  (cd "$bbs" && XDG_RUNTIME_DIR="$scratch/example-run" \
    CALLSIGN_SYSTEM_SOCKET_DIR="$scratch/example-run/system" /usr/bin/drovik >/dev/null) || code=$?
  [ $code -eq 0 ] || fail "/usr/bin/drovik on the examples exited $code"
  [ ! -e "$bbs/QUERYX.IN" ] || fail "/usr/bin/drovik left the example QUERYX.IN"
  local requests replies
  requests="$(grep -c '^/EX' "$DOC/examples/bbs/QUERYX.IN" || true)"
  replies="$(grep -c "^SP .* < QUERYX" "$bbs/QUERYX.OUT" "$bbs"/[0-9]*.OUT 2>/dev/null |
    awk -F: '{ n += $NF } END { print n + 0 }')"
  [ "$replies" -ge "$requests" ] ||
    fail "/usr/bin/drovik answered $requests example requests with $replies replies"
}

check_files
check_pages
check_versions
check_fields
check_units
check_service_account
check_example_run
[ $status -eq 0 ] && echo "The installed package $PACKAGE checks out."
exit $status
