#!/usr/bin/env bash
# An upgrade as a sysop meets it: the previous release of the package
# (built from its commit in this repository's history) is installed and
# used (a BBS directory answered from, a callsign database filled, a
# settings file for the update), then the new package DEB goes over it with
# dpkg -i. The sysop's files must be byte for byte as they were, the
# programs of the new package must work on them, and no file of the old
# package may be left that the new one does not hold.
#
#   scripts/check_upgrade.sh DEB
#
# Leaves the new package installed. Through sudo when not run as root.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

# The commit whose package was released as 2.13A-1.
readonly PREVIOUS_COMMIT=b376dfc8abd9c9b4b65706a41d785c99623841f1
readonly PACKAGE=bbs-directory

[ $# -eq 1 ] || { echo "usage: check_upgrade.sh DEB" >&2; exit 2; }
deb="$(realpath "$1")"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/bbs-upgrade.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# --- The previous release, built from its own sources.
if ! git -C "$ROOT" cat-file -e "$PREVIOUS_COMMIT^{commit}" 2>/dev/null; then
  echo "SKIPPED: the previous release's commit $PREVIOUS_COMMIT is not in this repository's history"
  exit 0
fi
mkdir "$scratch/previous"
git -C "$ROOT" archive "$PREVIOUS_COMMIT" | tar -x -C "$scratch/previous"
old_deb="$("$scratch/previous/scripts/package.sh")"
"${sudo[@]}" dpkg -r "$PACKAGE" >/dev/null 2>&1 || true
"$ROOT/scripts/install_package.sh" "$old_deb" >/dev/null
old_version="$(dpkg-query -W -f='${Version}' "$PACKAGE")"
dpkg-query -L "$PACKAGE" | sort >"$scratch/old-files"

# --- Used: a BBS directory answered once, a callsign database, update.conf.
home="$scratch/home"
mkdir -p "$home/bbs" "$home/config/callsign-service" "$home/data" "$home/run"
chmod 700 "$home/run"
cp -R /usr/share/doc/$PACKAGE/examples/bbs/. "$home/bbs/"
use_env=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  XDG_RUNTIME_DIR="$home/run")
(cd "$home/bbs" && "${use_env[@]}" drovik >/dev/null)
"${use_env[@]}" callsignd import uls /usr/share/doc/$PACKAGE/examples/callsign/{HD,AM,EN}.dat \
  >/dev/null
printf 'uls = file:///nowhere\n' >"$home/config/callsign-service/update.conf"
printf 'SP QUERYX < W1AW\r\nS MA\r\nR:261225/1200 @:W1BBS.#EMA.MA.USA.NOAM\r\n\r\n/EX\r\n' \
  >"$home/bbs/QUERYX.IN"
(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$scratch/used.sums"
"${use_env[@]}" callsignd query W1AW >"$scratch/query.old" || true

# --- The upgrade.
"$ROOT/scripts/install_package.sh" "$deb" >/dev/null
new_version="$(dpkg-query -W -f='${Version}' "$PACKAGE")"
if ! dpkg --compare-versions "$new_version" gt "$old_version"; then
  fail "the new package's version $new_version does not follow $old_version"
fi
(cd "$home" && sha256sum --quiet -c "$scratch/used.sums") ||
  fail "the upgrade changed the sysop's files"
dpkg-query -L "$PACKAGE" | sort >"$scratch/new-files"
while read -r file; do
  [ -e "$file" ] || continue
  grep -qxF "$file" "$scratch/new-files" && continue
  [ -d "$file" ] && continue
  fail "$file of $old_version is left after the upgrade"
done <"$scratch/old-files"

# --- The new programs on the old data.
"${use_env[@]}" callsignd query W1AW >"$scratch/query.new" || true
cmp -s "$scratch/query.old" "$scratch/query.new" ||
  fail "callsignd query answers otherwise from the database after the upgrade"
(cd "$home/bbs" && "${use_env[@]}" drovik >/dev/null) || fail "drovik failed after the upgrade"
[ ! -e "$home/bbs/QUERYX.IN" ] || fail "drovik left its request after the upgrade"
grep -q "^SP W1AW@W1BBS.#EMA.MA.USA.NOAM < QUERYX" "$home/bbs/QUERYX.OUT" ||
  fail "drovik did not answer the request after the upgrade"

[ $status -eq 0 ] && echo "The upgrade from $old_version to $new_version keeps the sysop's files."
exit $status
