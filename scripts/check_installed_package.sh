#!/usr/bin/env bash
# Checks the installed Debian package on this machine: its files are where
# they belong and on the disk, man finds each program's page, the programs
# run and show the package's release, the declared dependencies, the
# systemd user units pass systemd-analyze, and the installed drovik answers
# the installed example requests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly PACKAGE=bbs-directory
readonly PROGRAMS=(drovik drovik-fbb corvane callsignd)
readonly DOC="/usr/share/doc/$PACKAGE"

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
    echo "/usr/share/man/man1/$name.1.gz"
  done
  for unit in "$ROOT"/dist/systemd/*.in; do
    unit="$(basename "$unit" .in)"
    echo "/usr/lib/systemd/user/$unit"
  done
  echo "$DOC/README.md"
  echo "$DOC/copyright"
  for file in "$ROOT"/doc/*.md; do echo "$DOC/doc/$(basename "$file")"; done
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
  local name found
  for name in "${PROGRAMS[@]}"; do
    found="$(man -w "$name" 2>/dev/null)" || found=""
    [ "$found" = "/usr/share/man/man1/$name.1.gz" ] ||
      fail "man -w $name finds '${found}', not the package's page"
    zcat "/usr/share/man/man1/$name.1.gz" | cmp -s - "$ROOT/doc/man/$name.1" ||
      fail "the installed page of $name is not doc/man/$name.1"
  done
}

# The release the programs show is the package's version without its
# Debian revision: V2.13A for 2.13A-1.
check_versions() {
  local version release name shown
  version="$(dpkg-query -W -f='${Version}' "$PACKAGE")"
  release="V${version%-*}"
  for name in drovik drovik-fbb corvane callsignd; do
    shown="$("/usr/bin/$name" --version 2>&1)" || fail "/usr/bin/$name --version failed"
    [ "$name" = corvane ] && continue # the builder keeps the release of its own screens
    grep -qF "$release" <<<"$shown" || fail "/usr/bin/$name --version shows '$shown', not $release"
  done
}

check_fields() {
  local depends suggests
  depends="$(dpkg-query -W -f='${Depends}' "$PACKAGE")"
  suggests="$(dpkg-query -W -f='${Suggests}' "$PACKAGE")"
  local names lib
  names="$(sed -e 's/ ([^)]*)//g' -e 's/, */\n/g' <<<"$depends")"
  for lib in libc6 libstdc++6 libsqlite3-0 libzip4; do
    grep -qxF "$lib" <<<"$names" || fail "Depends ($depends) lacks $lib"
  done
  [ "$suggests" = fbb ] || fail "Suggests is '$suggests', not fbb"
}

check_units() {
  local units=() unit
  for unit in "$ROOT"/dist/systemd/*.in; do
    units+=("/usr/lib/systemd/user/$(basename "$unit" .in)")
  done
  grep -qx "ExecStart=/usr/bin/callsignd .*" /usr/lib/systemd/user/callsignd.service ||
    fail "callsignd.service does not start /usr/bin/callsignd"
  if ! command -v systemd-analyze >/dev/null; then
    echo "NOTE: no systemd-analyze: the units' check is left out"
    return
  fi
  mkdir -m 700 "$scratch/run"
  (cd "$scratch" && XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify "${units[@]}") ||
    fail "systemd-analyze --user verify rejects the installed units"
}

# The installed drovik on a scratch copy of the installed example BBS
# directory, with a runtime directory of its own so that no running
# callsign service is asked: every request answered, the request file gone.
check_example_run() {
  local bbs="$scratch/bbs" code=0
  cp -R "$DOC/examples/bbs" "$bbs"
  mkdir -m 700 "$scratch/example-run"
  (cd "$bbs" && XDG_RUNTIME_DIR="$scratch/example-run" /usr/bin/drovik >/dev/null) || code=$?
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
check_example_run
[ $status -eq 0 ] && echo "The installed package $PACKAGE checks out."
exit $status
