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
#              CLOSED_STDOUT=1 runs it with standard output closed;
#              NO_SORT=1 gives it a PATH of one empty directory, so that the
#              system's sort cannot be found (faketime is called by its full
#              path); CALLSIGN_DATA names a directory of the case, or else of
#              the repository, of public callsign files (EN.dat, HD.dat and
#              AM.dat; amateur_delim.txt; a country's gazetteer US.txt,
#              CA.txt, ...): they are imported into a scratch database, with
#              the licences valid on the day of CLOCK, which callsignd serves
#              for the run on the program's XDG_RUNTIME_DIR and ENV. A case
#              directory without cmd fails.
#   in/        the starting BBS directory (may be missing: an empty one);
#              IN_FROM in cmd names a directory of the repository to start
#              from instead (in/ is then copied over it)
#   expected/  the whole directory afterwards (missing: the program must
#              leave an empty directory)
#   expected_dirs  the directories the program leaves empty, one a line
#              (relative to the BBS directory); only when there are any
#   stdout     what the program printed, its free memory figure masked
#   stderr     what it wrote to standard error; compared only when the case
#              has it (UPDATE_GOLDEN=1 writes it when there was any)
#   exit_code  its exit status
#
# Every entry the program leaves is compared: a regular file byte for byte,
# a symbolic link by its target; anything else it leaves (a fifo, a socket)
# fails. git keeps no empty directory, so the directories expected are those
# that hold an expected file or link, those listed in expected_dirs, and
# their parents; any other directory the program leaves, empty or not, fails,
# and so does an expected one it does not leave. Any missing, extra or
# differing entry fails, a file from its first differing byte on, with CR, LF,
# ESC and the blanks made visible. A run writes nothing into the case;
# UPDATE_GOLDEN=1 writes the results into it instead, expected_dirs included
# (check them by hand before committing). CALLSIGND_PROGRAM in the runner's
# environment is the callsignd that serves CALLSIGN_DATA.
set -uo pipefail
export LC_ALL=C  # bytes, whatever the caller's locale (the program gets none)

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
service_pid=""
finish() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap finish EXIT

ARGS=()
ENV=()
CLOCK="2026-12-22 09:05:07"
STDIN=""
IN_FROM=""
PTY=""
CLOSED_STDOUT=""
NO_SORT=""
CALLSIGN_DATA=""
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=/dev/null
source "$case_dir/cmd" || { echo "FAILS: its cmd file does not run"; exit 1; }

mkdir -p "$scratch/bbs" "$scratch/run"
chmod 700 "$scratch/run"
[ -n "$IN_FROM" ] && cp -PR "$root/$IN_FROM/." "$scratch/bbs/"
[ -d "$case_dir/in" ] && cp -PR "$case_dir/in/." "$scratch/bbs/"

# serve_callsign_data DIR: imports the public callsign files of DIR into a
# scratch database and starts callsignd on it, in the program's
# environment; returns once it accepts calls (within 20 seconds).
serve_callsign_data() {
  local data="$1"
  if [ -z "${CALLSIGND_PROGRAM:-}" ] || [ ! -x "$CALLSIGND_PROGRAM" ]; then
    echo "FAILS: CALLSIGN_DATA needs CALLSIGND_PROGRAM, the callsignd to serve it"
    return 1
  fi
  if [[ ! "$CLOCK" =~ ^([0-9]{4}-[0-9]{2}-[0-9]{2}) ]]; then
    echo "FAILS: CALLSIGN_DATA needs a CLOCK that starts with its day (YYYY-MM-DD)"
    return 1
  fi
  local as_of="${BASH_REMATCH[1]}" imported=""
  local service=(env -i PATH="$PATH" TZ=UTC XDG_RUNTIME_DIR="$scratch/run"
    CALLSIGN_SYSTEM_SOCKET_DIR="$scratch/run/system"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "${ENV[@]}"
    "$CALLSIGND_PROGRAM")
  # import_present KIND FILE...: imports those of the files that exist.
  import_present() {
    local kind="$1" file present=()
    shift
    for file in "$@"; do
      [ -f "$file" ] && present+=("$file")
    done
    [ ${#present[@]} -eq 0 ] && return 0
    if ! "${service[@]}" import "$kind" "${present[@]}" --db "$scratch/callsigns.db" \
      --as-of "$as_of" >>"$scratch/service.log" 2>&1; then
      echo "FAILS: callsignd import $kind of $data:"
      cat "$scratch/service.log"
      return 1
    fi
    imported=1
  }
  import_present uls "$data/EN.dat" "$data/HD.dat" "$data/AM.dat" &&
    import_present canada "$data/amateur_delim.txt" &&
    import_present postal "$data"/[A-Z][A-Z].txt || return 1
  if [ -z "$imported" ]; then
    echo "FAILS: CALLSIGN_DATA $data holds no callsign file"
    return 1
  fi
  "${service[@]}" serve --foreground --db "$scratch/callsigns.db" \
    </dev/null >/dev/null 2>"$scratch/service.err" &
  service_pid=$!
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    grep -q "listening on" "$scratch/service.err" && return 0
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "FAILS: callsignd did not start:"
      cat "$scratch/service.err"
      service_pid=""
      return 1
    fi
    sleep 0.1
  done
  echo "FAILS: callsignd did not accept calls within 20 seconds:"
  cat "$scratch/service.err"
  return 1
}
if [ -n "$CALLSIGN_DATA" ]; then
  data="$case_dir/$CALLSIGN_DATA"
  [ -d "$data" ] || data="$root/$CALLSIGN_DATA"
  if [ ! -d "$data" ]; then
    echo "FAILS: CALLSIGN_DATA $CALLSIGN_DATA is a directory of neither the case nor the repository"
    exit 1
  fi
  serve_callsign_data "$data" || exit 1
fi

faketime="$(command -v faketime)" || { echo "FAILS: faketime is not installed"; exit 1; }
program_path="$PATH"
if [ "$NO_SORT" = 1 ]; then
  mkdir "$scratch/bin"
  program_path="$scratch/bin"
fi
input=/dev/null
[ -n "$STDIN" ] && input="$case_dir/$STDIN"
# The machine's callsign service, where one runs, is not asked either.
command=(env -i PATH="$program_path" TZ=UTC XDG_RUNTIME_DIR="$scratch/run"
  CALLSIGN_SYSTEM_SOCKET_DIR="$scratch/run/system"
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "${ENV[@]}")
if [ "$PTY" = 1 ]; then
  # script(1) gives the program a terminal; nothing answers its cursor query.
  command+=(TERM=vt100 "$faketime" -f "$CLOCK" "$program" "${ARGS[@]}")
  (cd "$scratch/bbs" && script -qefc "$(printf '%q ' "${command[@]}")" /dev/null \
    <"$input" >"$scratch/stdout.raw" 2>"$scratch/stderr")
elif [ "$CLOSED_STDOUT" = 1 ]; then
  command+=("$faketime" -f "$CLOCK" "$program" "${ARGS[@]}")
  : >"$scratch/stdout.raw"
  (cd "$scratch/bbs" && "${command[@]}" <"$input" >&- 2>"$scratch/stderr")
else
  command+=("$faketime" -f "$CLOCK" "$program" "${ARGS[@]}")
  (cd "$scratch/bbs" && "${command[@]}" <"$input" >"$scratch/stdout.raw" 2>"$scratch/stderr")
fi
echo "$?" >"$scratch/exit_code"
# The free memory differs from machine to machine, and the blanks that pad
# its status line to width with it: its digits become one N, and as many
# blanks as that took away go at the end of the same status segment (before
# the line end or the next ESC), so the masked line is as wide as a correct
# program makes it whatever the figure, and every padding blank is checked.
perl -pe 's/Mem = ([0-9]+)([^\e\r\n]*)/"Mem = N" . $2 . " " x (length($1) - 1)/ge' \
  "$scratch/stdout.raw" >"$scratch/stdout"

# entries DIR: every entry under DIR as "TYPE PATH", NUL-terminated, with
# find's letter for its type (f file, d directory, l link, p fifo, s socket).
entries() { (cd "$1" && find . -mindepth 1 -printf '%y %P\0'); }
kind() {
  case "$1" in
    f) echo file ;; d) echo directory ;; l) echo "symbolic link" ;;
    p) echo fifo ;; s) echo socket ;; *) echo "entry of type $1" ;;
  esac
}

if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
  while IFS= read -r -d '' entry; do
    case "${entry%% *}" in
      f | d | l) ;;
      *) echo "cannot keep the $(kind "${entry%% *}") ${entry#* } in a case" && exit 1 ;;
    esac
  done < <(entries "$scratch/bbs")
  rm -rf "$case_dir/expected" "$case_dir/expected_dirs"
  (cd "$scratch/bbs" && find . -mindepth 1 -type d -empty -printf '%P\n' | sort) \
    >"$scratch/expected_dirs"
  [ -s "$scratch/expected_dirs" ] && cp "$scratch/expected_dirs" "$case_dir/"
  find "$scratch/bbs" -mindepth 1 -type d -empty -delete
  if [ -n "$(ls -A "$scratch/bbs")" ]; then
    cp -PR "$scratch/bbs" "$case_dir/expected"
  fi
  cp "$scratch/stdout" "$scratch/exit_code" "$case_dir/"
  rm -f "$case_dir/stderr"
  [ -s "$scratch/stderr" ] && cp "$scratch/stderr" "$case_dir/"
  echo "updated $case_dir"
  exit 0
fi

failed=0
if [ -n "$service_pid" ] && ! kill -0 "$service_pid" 2>/dev/null; then
  echo "FAILS: callsignd ended during the run"
  failed=1
fi
# visible: the bytes read, with CR, LF, ESC and the other bytes outside
# printable ASCII escaped, and runs of blanks (and a blank at either end)
# counted.
visible() {
  perl -0777 -ne 'my %name = ("\r" => "\\r", "\n" => "\\n", "\e" => "\\e", "\t" => "\\t");
    s/([^\x20-\x7e])/$name{$1} \/\/ sprintf("\\x%02x", ord $1)/ge;
    s/( {2,}|^ | $)/length($1) > 1 ? "<" . length($1) . " blanks>" : "<1 blank>"/ge;
    print "$_\n"'
}
compare() {  # compare EXPECTED ACTUAL LABEL
  if [ ! -f "$1" ]; then
    failed=1
    echo "MISSING from the case: $3"
  elif ! cmp -s "$1" "$2"; then
    failed=1
    local at
    at="$(cmp "$1" "$2" 2>&1 | sed -nE 's/.*(byte|char) ([0-9]+).*/\2/p')"
    echo "DIFFERS: $3${at:+ at byte $at}"
    at="${at:-1}"
    echo "  expected: $(tail -c +"$at" "$1" 2>/dev/null | head -c 60 | visible)"
    echo "  actual:   $(tail -c +"$at" "$2" 2>/dev/null | head -c 60 | visible)"
  fi
}

# What the case expects, path by path: its files and links, and the
# directories that hold them or that expected_dirs lists.
declare -A want=() got=()
expect_parents() {
  local p="$1"
  while [[ "$p" == */* ]]; do
    p="${p%/*}"
    want["$p"]=d
  done
}
if [ -d "$case_dir/expected" ]; then
  while IFS= read -r -d '' entry; do
    type="${entry%% *}" path="${entry#* }"
    case "$type" in
      f | l)
        want["$path"]="$type"
        expect_parents "$path"
        ;;
      d) ;;
      *) echo "FAILS: the case holds the $(kind "$type") expected/$path" && exit 1 ;;
    esac
  done < <(entries "$case_dir/expected")
fi
if [ -f "$case_dir/expected_dirs" ]; then
  while IFS= read -r path; do
    path="${path%/}"
    [ -z "$path" ] && continue
    want["$path"]=d
    expect_parents "$path"
  done <"$case_dir/expected_dirs"
fi
while IFS= read -r -d '' entry; do
  got["${entry#* }"]="${entry%% *}"
done < <(entries "$scratch/bbs")

while IFS= read -r -d '' path; do
  [ -z "$path" ] && continue  # nothing expected and nothing left
  w="${want[$path]:-}" g="${got[$path]:-}"
  if [ -z "$g" ]; then
    echo "MISSING: $(kind "$w") $path"
    failed=1
  elif [ -z "$w" ]; then
    case "$g" in
      f | d | l) echo "EXTRA: $(kind "$g") $path" ;;
      *) echo "UNEXPECTED: $(kind "$g") $path" ;;
    esac
    failed=1
  elif [ "$w" != "$g" ]; then
    echo "DIFFERS: $path is a $(kind "$g"), not a $(kind "$w")"
    failed=1
  elif [ "$w" = f ]; then
    compare "$case_dir/expected/$path" "$scratch/bbs/$path" "$path"
  elif [ "$w" = l ]; then
    target="$(readlink "$scratch/bbs/$path")"
    wanted="$(readlink "$case_dir/expected/$path")"
    if [ "$target" != "$wanted" ]; then
      echo "DIFFERS: symbolic link $path points to $target, not $wanted"
      failed=1
    fi
  fi
done < <(printf '%s\0' "${!want[@]}" "${!got[@]}" | sort -zu)
compare "$case_dir/stdout" "$scratch/stdout" stdout
compare "$case_dir/exit_code" "$scratch/exit_code" exit_code
[ -f "$case_dir/stderr" ] && compare "$case_dir/stderr" "$scratch/stderr" stderr

if [ $failed -ne 0 ]; then
  echo "--- stderr:"
  cat "$scratch/stderr"
  if [ -n "$service_pid" ]; then
    echo "--- callsignd:"
    cat "$scratch/service.log" "$scratch/service.err" 2>/dev/null
  fi
  exit 1
fi
echo "ok"
