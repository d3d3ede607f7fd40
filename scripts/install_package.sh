#!/usr/bin/env bash
# Installs the Debian package DEB (by default the one scripts/package.sh
# left in build/package) with dpkg, as a sysop would; when dpkg could not
# configure it for want of its dependencies, apt-get installs them and
# finishes the job. Through sudo when not run as root.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly PACKAGE=bbs-directory

deb="${1:-}"
if [ -z "$deb" ]; then
  debs=("$ROOT"/build/package/"$PACKAGE"_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "No single package in build/package: run scripts/package.sh first, or name one." >&2
    exit 1
  fi
  deb="${debs[0]}"
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

echo "Installing $deb"
if ! "${sudo[@]}" dpkg -i "$deb"; then
  echo "dpkg left $PACKAGE unconfigured: installing its dependencies with apt-get"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -f install -y -qq
fi
if ! dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q "ok installed"; then
  echo "$PACKAGE is not installed after all." >&2
  exit 1
fi
echo "Installed $PACKAGE $(dpkg-query -W -f='${Version}' "$PACKAGE")"
