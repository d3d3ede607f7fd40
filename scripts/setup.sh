#!/usr/bin/env bash
# Shared by the README's commands: installs what the build needs from
# Debian's packages (sudo when not root) and builds one configuration.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
# How many jobs the builds and test runs use: all cores unless BBS_JOBS
# says fewer (on a shared machine, say).
readonly JOBS="${BBS_JOBS:-$(nproc)}"
# The manual pages' check needs groff and man; the Debian package's
# dependencies come from dpkg-shlibdeps (dpkg-dev), which needs file. The
# update tests make their certificates with openssl.
readonly PACKAGES=(cmake g++ ninja-build libgtest-dev libgmock-dev faketime mandoc
  libsqlite3-dev libzip-dev libcli11-dev libcurl4-openssl-dev libssl-dev openssl python3 systemd
  tmux groff-base man-db dpkg-dev file clang-format)
# What bench/run.sh needs besides: the anchors' programs (sqlite3, sort), a
# C compiler for its timer, the bare echo server, the load client and the
# read floor, Python for the input generator and the rounds.
readonly BENCH_PACKAGES=(sqlite3 coreutils gcc python3)
# What fuzz/run.sh needs besides: clang with its libFuzzer and sanitizer
# runtimes, and llvm-symbolizer for the stack traces.
readonly FUZZ_PACKAGES=(clang libclang-rt-dev llvm)
# What tests/fbb/run.sh needs besides: the BBS FBB (xfbbd, fbbgetconf), ss
# to see its telnet port listen, Python for the telnet user and the checks.
readonly FBB_PACKAGES=(fbb iproute2 python3)

install_bench_packages() { install_packages "${BENCH_PACKAGES[@]}"; }

# install_packages [PACKAGE...]: installs those that are missing of the
# packages named, by default of PACKAGES.
install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
  local missing=()
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# build [--quiet] DIR [cmake options...]: configures and builds into
# $ROOT/DIR. --quiet keeps what the build prints in a log that is shown only
# when the build fails (the script then exits with status 1).
build() {
  local quiet=""
  if [ "$1" = --quiet ]; then
    quiet=1
    shift
  fi
  local dir="$ROOT/$1"
  shift
  if [ -z "$quiet" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -- -j"$JOBS"
    return
  fi
  local log
  log="$(mktemp "${TMPDIR:-/tmp}/bbs-build.XXXXXX")"
  if ! { cmake -S "$ROOT" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -- -j"$JOBS"; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "The build in $dir failed." >&2
    exit 1
  fi
  rm -f "$log"
}
