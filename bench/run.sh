#!/usr/bin/env bash
# Runs every benchmark and prints one table: each figure beside its anchor,
# the two run in turn round by round (program, anchor, anchor, program, ...),
# the ratio taken round by round and given as its median and range, with the
# rounds it had, the target, and how far it moved from the committed
# baseline. Whole processes are timed from their start to their reaping;
# peaks of memory are the kernel's accounting of the same runs. A benchmark
# never fails on speed: the exit status is 0 whenever the programs ran, met
# or missed. The rows and their anchors are in bench/suite.py, the rounds in
# bench/rounds.py, the table and the baseline in bench/report.py.
#
#   bench/run.sh [--quick] [--keep] [--save-baseline]
#
# --quick (or BENCH_SCALE=small): small inputs and few rounds, for a check
#         that everything runs (about two minutes once built); its figures
#         are not the ones to quote.
# --keep: leaves the generated inputs in the scratch directory (BENCH_DIR,
#         default build/bench) instead of removing them at the end.
# --save-baseline: writes this run's table as the baseline of its scale
#         (bench/baseline-full.tsv or bench/baseline-quick.tsv), the one the
#         next runs compare with; commit it with the change it measures.
# BENCH_PROGRAMS=DIR times the drovik, corvane and callsignd found in DIR
# (another build, an older release) instead of building this tree's.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
export LC_ALL=C
# The suite's modules leave no compiled copies in bench/.
export PYTHONDONTWRITEBYTECODE=1

scale="${BENCH_SCALE:-full}"
keep=""
save=()
for arg in "$@"; do
  case "$arg" in
    --quick) scale=small ;;
    --keep) keep=1 ;;
    --save-baseline) save=(--save-baseline) ;;
    *)
      echo "usage: bench/run.sh [--quick] [--keep] [--save-baseline]" >&2
      exit 2
      ;;
  esac
done

install_packages
install_bench_packages
if [ -n "${BENCH_PROGRAMS:-}" ]; then
  drovik="$BENCH_PROGRAMS/drovik" corvane="$BENCH_PROGRAMS/corvane"
  callsignd="$BENCH_PROGRAMS/callsignd"
else
  echo "Building (Release)..."
  build --quiet build/release -DCMAKE_BUILD_TYPE=Release "-DBBS_WERROR=${BBS_WERROR:-OFF}"
  bin="$ROOT/build/release/src"
  drovik="$bin/drovik/drovik" corvane="$bin/corvane/corvane"
  callsignd="$bin/callsignd/callsignd"
fi

work="${BENCH_DIR:-$ROOT/build/bench}"
rm -rf "$work"
mkdir -p "$work/tools"
# Sockets need a short path: their runtime directories live in TMPDIR.
runtime="$(mktemp -d "${TMPDIR:-/tmp}/bbs-bench.XXXXXX")"
cleanup() {
  rm -rf "$runtime"
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

for tool in echo_server frame_client read_floor run_one; do
  cc -O2 -Wall -Wextra -Wconversion -Werror -pthread -o "$work/tools/$tool" "$ROOT/bench/$tool.c"
done

python3 "$ROOT/bench/suite.py" --scale "$scale" --root "$ROOT" --work "$work" \
  --runtime "$runtime" --tools "$work/tools" --drovik "$drovik" --corvane "$corvane" \
  --callsignd "$callsignd" "${save[@]}"
