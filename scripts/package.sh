#!/usr/bin/env bash
# Builds the Debian package: the Release programs without their tests in
# build/package, packed by CPack. Prints the package's path on standard
# output and nothing else there; what the build says goes to standard error
# when it fails.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages >&2
build --quiet build/package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  "-DBBS_WERROR=${BBS_WERROR:-OFF}" >&2
dir="$ROOT/build/package"
rm -f "$dir"/*.deb
log="$(mktemp "${TMPDIR:-/tmp}/bbs-cpack.XXXXXX")"
if ! (cd "$dir" && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "cpack failed in $dir." >&2
  exit 1
fi
rm -f "$log"
debs=("$dir"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack did not leave exactly one package in $dir." >&2
  exit 1
fi
echo "${debs[0]}"
