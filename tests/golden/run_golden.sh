#!/usr/bin/env bash
# Runs one golden case of a program and compares everything it left.
#
#   run_golden.sh PROGRAM CASE_DIR
#
# A case directory holds:
#   cmd        shell assignments: ARGS=(...) the arguments, CLOCK the fixed
#              local time ("2026-12-22 09:05:07"), optionally ENV=(VAR=value ...)
#              and STDIN (a file of the case to feed as standard input);
#              PTY=1 runs the program on a terminal (a pty) instead of a pipe;
#              CLOSED_STDOUT=1 runs it with standard output closed
#   in/        the starting BBS directory (may be missing: an empty one);
#              IN_FROM in cmd names a directory of the repository to start
#              from instead (in/ is then copied over it)
#   expected/  the whole directory afterwards
#   stdout     what the program printed ("Mem = N" for the free memory)
#   exit_code  its exit status
# Any missing, extra or differing file fails, with the first differing byte
# shown with CR and LF made visible. UPDATE_GOLDEN=1 writes the results
# into the case instead (check them by hand before committing).
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: run_golden.sh PROGRAM CASE_DIR" >&2
  exit 2
fi
program="$(realpath "$1")"
case_dir="$(cd "$2" && pwd)" || exit 1
if [ ! -f "$case_dir/cmd" ]; then
  echo "FAILS: $case_dir has no cmd file, so it is no case that can run"
  exit 1
fi
scratch="$(mktemp -d "${TMPDIR:-/tmp}/golden.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

ARGS=()
ENV=()
CLOCK="2026-12-22 09:05:07"
STDIN=""
IN_FROM=""
PTY=""
CLOSED_STDOUT=""
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=/dev/null
source "$case_dir/cmd" || { echo "FAILS: its cmd file does not run"; exit 1; }

mkdir -p "$scratch/bbs" "$scratch/run"
chmod 700 "$scratch/run"
[ -n "$IN_FROM" ] && cp -R "$root/$IN_FROM/." "$scratch/bbs/"
[ -d "$case_dir/in" ] && cp -R "$case_dir/in/." "$scratch/bbs/"

input=/dev/null
[ -n "$STDIN" ] && input="$case_dir/$STDIN"
command=(env -i PATH="$PATH" TZ=UTC XDG_RUNTIME_DIR="$scratch/run"
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "${ENV[@]}")
if [ "$PTY" = 1 ]; then
  # script(1) gives the program a terminal; nothing answers its cursor query.
  command+=(TERM=vt100 faketime -f "$CLOCK" "$program" "${ARGS[@]}")
  (cd "$scratch/bbs" && script -qefc "$(printf '%q ' "${command[@]}")" /dev/null \
    <"$input" >"$scratch/stdout.raw" 2>"$scratch/stderr")
elif [ "$CLOSED_STDOUT" = 1 ]; then
  command+=(faketime -f "$CLOCK" "$program" "${ARGS[@]}")
  : >"$scratch/stdout.raw"
  (cd "$scratch/bbs" && "${command[@]}" <"$input" >&- 2>"$scratch/stderr")
else
  command+=(faketime -f "$CLOCK" "$program" "${ARGS[@]}")
  (cd "$scratch/bbs" && "${command[@]}" <"$input" >"$scratch/stdout.raw" 2>"$scratch/stderr")
fi
echo "$?" >"$scratch/exit_code"
# The free memory differs from machine to machine, and the blanks that pad
# its status line to width with it: its digits become one N, and as many
# blanks as that took away go at the end of the same status segment (before
# the line end or the next ESC), so the masked line is as wide as a correct
# program makes it whatever the figure, and every padding blank is checked.
LC_ALL=C perl -pe 's/Mem = ([0-9]+)([^\e\r\n]*)/"Mem = N" . $2 . " " x (length($1) - 1)/ge' \
  "$scratch/stdout.raw" >"$scratch/stdout"

if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
  rm -rf "$case_dir/expected"
  mkdir -p "$case_dir/expected"
  cp -R "$scratch/bbs/." "$case_dir/expected/"
  cp "$scratch/stdout" "$scratch/exit_code" "$case_dir/"
  echo "updated $case_dir"
  exit 0
fi

failed=0
visible() { od -An -c | tr -s ' ' | head -c 400; echo; }
compare() {  # compare EXPECTED ACTUAL LABEL
  if ! cmp -s "$1" "$2"; then
    failed=1
    local at
    at="$(cmp "$1" "$2" 2>&1 | sed -nE 's/.*byte ([0-9]+).*/\1/p')"
    echo "DIFFERS: $3${at:+ at byte $at}"
    at="${at:-1}"
    echo "  expected: $(tail -c +"$at" "$1" 2>/dev/null | head -c 60 | visible)"
    echo "  actual:   $(tail -c +"$at" "$2" 2>/dev/null | head -c 60 | visible)"
  fi
}

list() { (cd "$1" 2>/dev/null && find . -type f | sort); }
mkdir -p "$case_dir/expected"
while read -r f; do
  if [ ! -f "$scratch/bbs/$f" ]; then
    echo "MISSING: $f"
    failed=1
  else
    compare "$case_dir/expected/$f" "$scratch/bbs/$f" "$f"
  fi
done < <(list "$case_dir/expected")
while read -r f; do
  [ -f "$case_dir/expected/$f" ] || { echo "EXTRA: $f"; failed=1; }
done < <(list "$scratch/bbs")
compare "$case_dir/stdout" "$scratch/stdout" stdout
compare "$case_dir/exit_code" "$scratch/exit_code" exit_code

if [ $failed -ne 0 ]; then
  echo "--- stderr:"
  cat "$scratch/stderr"
  exit 1
fi
echo "ok"
