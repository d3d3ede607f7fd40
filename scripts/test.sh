#!/usr/bin/env bash
# Builds everything twice (Release, and with the address and undefined
# behaviour sanitizers) and runs every test on both. BBS_WERROR=ON makes
# warnings errors, as the CI does.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages
werror="-DBBS_WERROR=${BBS_WERROR:-OFF}"
build build/release -DCMAKE_BUILD_TYPE=Release "$werror"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DBBS_SANITIZE=ON "$werror"

export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
status=0
for config in release asan; do
  echo "== tests: $config"
  ctest --test-dir "$ROOT/build/$config" --output-on-failure -j"$(nproc)" || status=1
done
exit $status
