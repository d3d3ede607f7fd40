#!/usr/bin/env bash
# The builder on a real terminal, as a sysop runs it: corvane runs in a
# detached tmux pane of 80 by 24 in a scratch BBS directory. The screen must
# show the introduction from its first row, line for line as the plain
# console writes it (the golden case REFERENCE_STDOUT), and one keystroke,
# without Enter, must start the build of HLOOKUP.YP and see it through. The
# screen is yellow on light blue, and without colours under NO_COLOR.
#
#   corvane_terminal.sh CORVANE REFERENCE_STDOUT
#
# Exit status 77 (skipped) when tmux is not installed.
set -uo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "usage: corvane_terminal.sh CORVANE REFERENCE_STDOUT" >&2
  exit 2
fi
program="$(realpath "$1")"
reference="$(realpath "$2")"
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: skipped"
  exit 77
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvane-terminal.XXXXXX")"
tmux=(tmux -S "$scratch/tmux.socket" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$scratch/bbs" "$scratch/run"
chmod 700 "$scratch/run"
# Call signs that need no place data: no callsign service is asked.
printf '4X1ZZ.#TA.ISR.ASIA\r\nX5AA.#KLA.UGA.AF\r\n' >"$scratch/bbs/HLOOKUP.KX"

fail() {
  echo "FAILS: $1"
  echo "--- the screen:"
  "${tmux[@]}" capture-pane -p -t corvane 2>/dev/null
  exit 1
}

# screen: the visible rows of the pane, without their trailing blanks.
screen() { "${tmux[@]}" capture-pane -p -t corvane | sed 's/ *$//'; }

# wait_for TEXT: polls the screen until it shows TEXT, for at most 10 s.
wait_for() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The pane's shell keeps corvane's exit status in a file: tmux may be slow
# to collect it itself. The pane stays when it ends, for the last screen.
"${tmux[@]}" new-session -d -s corvane -x 80 -y 24 -c "$scratch/bbs" \
  env -i PATH="$PATH" TERM=screen XDG_RUNTIME_DIR="$scratch/run" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  /bin/sh -c '"$1"; echo "$?" >"$2"' sh "$program" "$scratch/status" \; \
  set-option -t corvane remain-on-exit on || fail "tmux did not start corvane"

wait_for "<Q>uit ?" || fail "the menu line did not show"
# The introduction fills rows 1 to 23 as the plain console's first 23 lines.
if ! diff <(head -n 23 "$reference" | sed 's/ *$//') <(screen | head -n 23) >"$scratch/diff"; then
  cat "$scratch/diff"
  fail "the introduction on the screen differs from the plain console's"
fi

# Yellow (93) on light blue (104), as the builder sets its colours (tmux
# gives them back one sequence each).
"${tmux[@]}" capture-pane -e -p -t corvane | grep -q $'\e\\[93m\e\\[104m' ||
  fail "the screen is not yellow on light blue"

"${tmux[@]}" send-keys -t corvane -l y
wait_for "The new file is named HLOOKUP.YP" || fail "the build did not end with its summary"

for ((tries = 0; tries < 100; tries++)); do
  [ -s "$scratch/status" ] && break
  sleep 0.1
done
status="$(cat "$scratch/status" 2>/dev/null)"
[ "$status" = 0 ] || fail "corvane did not end with status 0 (status: ${status:-none})"
[ -f "$scratch/bbs/HLOOKUP.YP" ] || fail "no HLOOKUP.YP in the BBS directory"

# NO_COLOR: the same screen, without a colour.
"${tmux[@]}" new-session -d -s plain -x 80 -y 24 -c "$scratch/bbs" \
  env -i PATH="$PATH" TERM=screen NO_COLOR=1 XDG_RUNTIME_DIR="$scratch/run" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  "$program" \; set-option -t plain remain-on-exit on || fail "tmux did not start corvane"
for ((tries = 0; tries < 100; tries++)); do
  "${tmux[@]}" capture-pane -p -t plain | grep -qF "<Q>uit ?" && break
  sleep 0.1
done
"${tmux[@]}" capture-pane -p -t plain | grep -qF "<Q>uit ?" ||
  fail "the menu line did not show under NO_COLOR"
if "${tmux[@]}" capture-pane -e -p -t plain | grep -qE $'\e\\[([349]|10)[0-9]m'; then
  fail "NO_COLOR: the screen has colours"
fi
"${tmux[@]}" send-keys -t plain -l q
echo "ok"
