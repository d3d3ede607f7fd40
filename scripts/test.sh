#!/usr/bin/env bash
# Holds the sources to .clang-format (scripts/check_format.sh), then builds
# everything twice (Release, and with the address and undefined
# behaviour sanitizers) and runs every test on both; then builds the Debian
# package, holds it to lintian and hardening-check, upgrades the previous
# release to it over a used installation, installs it on this machine
# (through sudo when not root) and checks the installed programs. BBS_WERROR=ON makes warnings errors, as
# the CI does; BBS_JOBS caps the parallel jobs.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages
status=0
echo "== format"
"$ROOT/scripts/check_format.sh" || status=1

werror="-DBBS_WERROR=${BBS_WERROR:-OFF}"
build build/release -DCMAKE_BUILD_TYPE=Release "$werror"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DBBS_SANITIZE=ON "$werror"

export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
# A callsign service the machine runs must not answer the tests in place of
# the ones they start: its socket directory points nowhere for them.
CALLSIGN_SYSTEM_SOCKET_DIR="$(mktemp -d "${TMPDIR:-/tmp}/bbs-no-service.XXXXXX")"
export CALLSIGN_SYSTEM_SOCKET_DIR
trap 'rm -rf "$CALLSIGN_SYSTEM_SOCKET_DIR"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1"
for config in release asan; do
  echo "== tests: $config"
  # The FBB end-to-end test runs on the sanitized build and, below, on the
  # installed package, which is the Release build.
  skip=()
  [ "$config" = release ] && skip=(-LE fbb)
  ctest --test-dir "$ROOT/build/$config" --output-on-failure -j"$JOBS" "${skip[@]}" || status=1
done

echo "== package"
package_installed=""
if deb="$("$ROOT/scripts/package.sh")"; then
  "$ROOT/scripts/lint_package.sh" "$deb" || status=1
  "$ROOT/scripts/check_upgrade.sh" "$deb" || status=1
  if "$ROOT/scripts/install_package.sh" "$deb" && "$ROOT/scripts/check_installed_package.sh"; then
    package_installed=1
  else
    status=1
  fi
else
  status=1
fi

# --- The yellow pages inside the real BBS FBB, on the installed programs
# (tests/fbb/run.sh; it skips, with exit 77 and a message, where FBB
# cannot be installed or run).
echo "== FBB end-to-end: the installed programs"
if [ -n "$package_installed" ]; then
  fbb_status=0
  env -u DROVIK_FBB -u DROVIK_PROGRAM "$ROOT/tests/fbb/run.sh" || fbb_status=$?
  [ "$fbb_status" -eq 0 ] || [ "$fbb_status" -eq 77 ] || status=1
else
  echo "FAILS: the FBB end-to-end test needs the package installed"
  status=1
fi
# --- end of the FBB end-to-end test

exit $status
