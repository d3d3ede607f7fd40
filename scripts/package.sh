#!/usr/bin/env bash
# Builds the Debian package: the Release programs without their tests in
# build/package, packed by CPack. Prints the package's path on standard
# output and nothing else there; what the build says goes to standard error
# when it fails.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_packages >&2
# Debian's hardening flags, as a Debian build gets them: PIE, bind-now
# relocation, _FORTIFY_SOURCE, the stack protector; with the stack clash
# and control-flow protections that newer Debian releases add by default,
# and _FORTIFY_SOURCE at level 3, which checks the copies into buffers
# whose size is known only at run time (std::string's) too. CMake reads no
# CPPFLAGS, so they go with the compiler's flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
compile_flags="$(dpkg-buildflags --get CPPFLAGS | sed 's/-D_FORTIFY_SOURCE=2/-D_FORTIFY_SOURCE=3/')"
compile_flags+=" $(dpkg-buildflags --get CXXFLAGS) -fstack-clash-protection -fcf-protection"
link_flags="$(dpkg-buildflags --get LDFLAGS)"
build --quiet build/package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  "-DBBS_WERROR=${BBS_WERROR:-OFF}" "-DCMAKE_CXX_FLAGS=$compile_flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$link_flags" >&2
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
