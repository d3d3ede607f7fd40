#!/usr/bin/env bash
# Fuzzes each target for SECONDS (default 60), one after the other, in the
# clang build build/fuzz (made here, clang installed first when missing):
# each runs on a copy of its corpus fuzz/corpus/<target>/, and the inputs it
# found that add coverage are then merged back into that corpus, minimised
# (-merge=1). One line a target tells the executions, the new corpus files
# and the crash file, if the run found one (in build/fuzz/artifacts/); the
# fuzzer's own output is in build/fuzz/logs/. Exits 1 when a run found a
# crash. BBS_JOBS sets the build's parallel jobs (default 2).
#
#   fuzz/run.sh [SECONDS [TARGET...]]
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
fuzz_dir="$ROOT/fuzz"
build_dir="$ROOT/build/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$fuzz_dir"/*_fuzz.cc; do
    name="$(basename "$source" .cc)"
    targets+=("${name%_fuzz}")
  done
fi

# The longest input a target makes up: the importers read files of
# several records, the others a few lines.
max_len() {
  case "$1" in
    uls_import) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

install_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
log="$(mktemp "${TMPDIR:-/tmp}/bbs-fuzz-build.XXXXXX")"
programs=("${targets[@]/%/_fuzz}")
if ! { cmake -S "$ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DBBS_FUZZ=ON -DBUILD_TESTING=OFF &&
  cmake --build "$build_dir" --target "${programs[@]}" -- -j"${BBS_JOBS:-2}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "The fuzz build in $build_dir failed." >&2
  exit 1
fi
rm -f "$log"

mkdir -p "$build_dir/logs"
status=0
for target in "${targets[@]}"; do
  program="$build_dir/fuzz/${target}_fuzz"
  corpus="$fuzz_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target"
  work="$(mktemp -d "${TMPDIR:-/tmp}/bbs-fuzz-$target.XXXXXX")"
  mkdir -p "$corpus" "$artifacts"
  cp -rp "$corpus"/. "$work"/
  before="$(find "$corpus" -type f | wc -l)"
  run_log="$build_dir/logs/$target.log"
  crashes_before="$(find "$artifacts" -type f | wc -l)"
  "$program" "$work" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$run_log" 2>&1 || true
  # Edges alone decide what is kept, which keeps the corpus to a few dozen files.
  "$program" -merge=1 -use_counters=0 -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2560 \
    "$corpus" "$work" >>"$run_log" 2>&1 || true
  rm -rf "$work"
  after="$(find "$corpus" -type f | wc -l)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_log" | tail -1)"
  crash=""
  if [ "$(find "$artifacts" -type f | wc -l)" -gt "$crashes_before" ]; then
    crash="$(ls -t "$artifacts"/* | head -1)"
    status=1
  fi
  printf '%-17s %10s executions  %3d new corpus files  %s\n' "$target" "${runs:-?}" \
    "$((after - before))" "${crash:+crash: ${crash#"$ROOT"/}}"
done
exit $status
