#!/usr/bin/env bash
# Runs every benchmark and prints one table: each figure beside its anchor,
# measured in the same run, as a ratio, and the target. Whole processes are
# timed with hyperfine (medians of several runs); peaks of memory come from
# GNU time. A benchmark never fails on speed: the exit status is 0 whenever
# the programs ran, met or missed.
#
#   bench/run.sh [--quick] [--keep]
#
# --quick (or BENCH_SCALE=small): inputs a tenth to a fifteenth of the size
#         and fewer runs, for a check that everything runs (well under a
#         minute once built); its figures are not the ones to quote.
# --keep: leaves the generated inputs in the scratch directory (BENCH_DIR,
#         default build/bench) instead of removing them at the end.
# BENCH_PROGRAMS=DIR times the drovik, corvane and callsignd found in DIR
# (another build, an older release) instead of building this tree's.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
export LC_ALL=C

scale="${BENCH_SCALE:-full}"
keep=""
for arg in "$@"; do
  case "$arg" in
    --quick) scale=small ;;
    --keep) keep=1 ;;
    *)
      echo "usage: bench/run.sh [--quick] [--keep]" >&2
      exit 2
      ;;
  esac
done

if [ "$scale" = small ]; then
  search_sizes=(20000 50000 200000) # the smallest, the base, the largest
  licences=100000 hub_lines=5000 lookups_one=5000 lookups_eight=20000 runs=3 long_runs=1
else
  search_sizes=(20000 200000 2000000)
  licences=1500000 hub_lines=100000 lookups_one=50000 lookups_eight=200000 runs=5 long_runs=3
fi
readonly lineless_bytes=$((300 * 1024 * 1024))
readonly memory_limit_kb=$((10 * 1024))
readonly import_memory_limit_kb=$((150 * 1024))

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
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

for tool in echo_server frame_client; do
  cc -O2 -Wall -Wextra -Wconversion -Werror -pthread -o "$work/tools/$tool" "$ROOT/bench/$tool.c"
done
echo_server="$work/tools/echo_server"
frame_client="$work/tools/frame_client"

rows="$work/rows.tsv"
: >"$rows"
# row NAME FIGURE ANCHOR-NAME ANCHOR RATIO TARGET
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

# calc EXPRESSION: the value, from Python (no locale is involved).
calc() { python3 -c "print($1)"; }
fmt_s() { python3 -c "print(f'{$1:.3f} s')"; }
fmt_mb() { python3 -c "print(f'{$1 / 1024:.1f} MB')"; }
fmt_rate() { python3 -c "print(f'{$1:,.0f}/s')"; }
ratio() { python3 -c "print(f'{($1) / ($2):.2f}x')"; }
# verdict RATIO-EXPRESSION OP LIMIT: "met" or "MISSED".
verdict() { python3 -c "print('met' if ($1) $2 $3 else 'MISSED')"; }

# median RUNS NAME [hyperfine options...] COMMAND: the median in seconds of
# RUNS runs; hyperfine's report goes to the log.
median() {
  local n="$1" name="$2"
  shift 2
  hyperfine --runs "$n" --style basic --export-json "$work/$name.json" "$@" \
    >>"$work/hyperfine.log" 2>&1 || {
    tail -n 20 "$work/hyperfine.log" >&2
    echo "hyperfine failed on $name" >&2
    exit 1
  }
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" \
    "$work/$name.json"
}

# peak_kb COMMAND...: the peak resident memory of COMMAND, in kB.
peak_kb() {
  /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time.out"
}

# wait_for_socket LOG: until the server that logs to LOG says it listens.
wait_for_socket() {
  for _ in $(seq 100); do
    grep -q "listening on" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$1" >&2
  echo "a server did not start" >&2
  exit 1
}

# client_rate SOCKET CLIENTS CALLS: the median calls a second of $runs runs
# of the load client against SOCKET.
client_rate() {
  local socket="$1" clients="$2" calls="$3" rates=()
  for _ in $(seq "$runs"); do
    rates+=("$("$frame_client" "$socket" "$clients" "$calls" "$uls/CALLS" lookup | awk '{print $6}')")
  done
  python3 -c "import statistics,sys; print(statistics.median(map(float, sys.argv[1:])))" "${rates[@]}"
}

# ---------------------------------------------------------------------------
echo "Generating $licences US licences in EN.dat, HD.dat and AM.dat..."
uls="$work/uls"
mkdir -p "$uls"
python3 "$ROOT/bench/generate.py" uls "$licences" "$uls"

echo "Import: callsignd against sqlite3's .import..."
db="$work/callsigns.db"
cat >"$work/plain-import.sql" <<EOF
CREATE TABLE en($(seq -s, -f 'f%g' 1 30));
CREATE TABLE hd($(seq -s, -f 'f%g' 1 59));
CREATE TABLE am($(seq -s, -f 'f%g' 1 18));
.separator |
BEGIN;
.import $uls/EN.dat en
.import $uls/HD.dat hd
.import $uls/AM.dat am
COMMIT;
EOF
import_s="$(median "$long_runs" import --prepare "rm -f '$db' '$db'-wal '$db'-shm" \
  "'$callsignd' import uls '$uls/EN.dat' '$uls/HD.dat' '$uls/AM.dat' --db '$db' --as-of 2026-12-01")"
sqlite_s="$(median "$long_runs" sqlite-import --prepare "rm -f '$work/plain.db'" \
  "sqlite3 '$work/plain.db' <'$work/plain-import.sql'")"
rm -f "$work/plain.db"
row "import of $licences licences" "$(fmt_s "$import_s")" "sqlite3 .import" "$(fmt_s "$sqlite_s")" \
  "$(ratio "$import_s" "$sqlite_s")" "<= 1.0x: $(verdict "$import_s / $sqlite_s" '<=' 1.0)"
rm -f "$db" "$db"-wal "$db"-shm
import_kb="$(peak_kb "$callsignd" import uls "$uls/EN.dat" "$uls/HD.dat" "$uls/AM.dat" \
  --db "$db" --as-of 2026-12-01)"
row "import peak memory" "$(fmt_mb "$import_kb")" "limit" "$(fmt_mb "$import_memory_limit_kb")" \
  "$(ratio "$import_kb" "$import_memory_limit_kb")" \
  "<= 1.0x: $(verdict "$import_kb" '<=' "$import_memory_limit_kb")"
"$callsignd" import postal "$ROOT/examples/callsign/US.txt" --db "$db" >/dev/null

echo "Service: look-ups a second against a bare echo server..."
mkdir -m 700 "$runtime/service" "$runtime/empty"
XDG_RUNTIME_DIR="$runtime/service" "$callsignd" serve --foreground --db "$db" \
  2>"$work/callsignd.log" &
pids+=($!)
"$echo_server" "$runtime/echo.sock" 2>"$work/echo.log" &
pids+=($!)
wait_for_socket "$work/callsignd.log"
wait_for_socket "$work/echo.log"
service_socket="$runtime/service/callsign-service/mpx-99.sock"
for clients in 1 8; do
  calls=$lookups_one
  [ "$clients" = 1 ] || calls=$lookups_eight
  service_rate="$(client_rate "$service_socket" "$clients" "$calls")"
  echo_rate="$(client_rate "$runtime/echo.sock" "$clients" "$calls")"
  target="(round trip)"
  [ "$clients" = 1 ] || target=">= 0.8x: $(verdict "$service_rate / $echo_rate" '>=' 0.8)"
  row "service, $clients client(s)" "$(fmt_rate "$service_rate")" "echo server" \
    "$(fmt_rate "$echo_rate")" "$(ratio "$service_rate" "$echo_rate")" "$target"
done

echo "Builder: corvane on a hub's HLOOKUP.KX of $hub_lines lines..."
hub="$work/hub"
mkdir -p "$hub" "$work/hub-anchor"
python3 "$ROOT/bench/generate.py" hlookup "$hub_lines" "$uls" "$work/hub-anchor"
mv "$work/hub-anchor/HLOOKUP.KX" "$work/HLOOKUP.KX"
corvane_s="$(cd "$hub" && XDG_RUNTIME_DIR="$runtime/service" median "$long_runs" corvane \
  --prepare "rm -f '$hub'/*; cp '$work/HLOOKUP.KX' '$hub/'" "printf Y | '$corvane'")"
grep -c '{' "$hub/HLOOKUP.YP" >"$work/hub-places" || true
sorts_s="$(cd "$work/hub-anchor" && median "$long_runs" sorts \
  "for i in 1 2 3 4 5 6; do sort <\$i'A.TMP' >\$i.TMP; done; cat 1.TMP 2.TMP 3.TMP 4.TMP 5.TMP 6.TMP >HL.KX")"
echo_s="$(median "$long_runs" builder-echo \
  "'$frame_client' '$runtime/echo.sock' 1 $hub_lines '$uls/CALLS' builder")"
floor_s="$(calc "$sorts_s + $echo_s")"
row "builder, $hub_lines lines" "$(fmt_s "$corvane_s")" "6 sorts+cat+2 echo/line" \
  "$(fmt_s "$floor_s")" "$(ratio "$corvane_s" "$floor_s")" \
  "<= 2.0x: $(verdict "$corvane_s / $floor_s" '<=' 2.0)"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()
[ -n "$keep" ] || rm -rf "$uls" "$hub" "$work/hub-anchor" "$db" "$db"-wal "$db"-shm

# ---------------------------------------------------------------------------
# search_bbs RECORDS: a BBS directory with a lookup file of RECORDS records.
search_bbs() {
  local dir="$work/search-$1"
  mkdir -p "$dir"
  python3 "$ROOT/bench/generate.py" lookup "$1" "$dir"
  cp "$dir/QUERYX.IN" "$dir/REQUESTS"
}

# search_time RECORDS: the median time of drovik answering the 40 requests.
search_time() {
  local dir="$work/search-$1"
  (cd "$dir" && XDG_RUNTIME_DIR="$runtime/empty" median "$runs" "drovik-$1" \
    --prepare "cp REQUESTS QUERYX.IN; rm -f QUERYX.OUT DROVIK.LOG" "'$drovik'")
}

# read_floor RECORDS: one wc -l reading the lookup file as often as there
# are requests.
read_floor() {
  local dir="$work/search-$1" files
  files="$(printf 'HLOOKUP.YP %.0s' $(seq 40))"
  (cd "$dir" && median "$runs" "wc-$1" "wc -l $files")
}

declare -A search_s floor_s
for records in "${search_sizes[@]}"; do
  echo "Search: 40 requests on $records records..."
  search_bbs "$records"
  search_s[$records]="$(search_time "$records")"
  floor_s[$records]="$(read_floor "$records")"
done
base="${search_sizes[1]}"
dir="$work/search-$base"
{
  while IFS= read -r key; do
    printf "grep -c -F -e '%s' HLOOKUP.YP >/dev/null || :\n" "$key"
  done <"$dir/KEYS"
} >"$dir/grep40.sh"
grep_s="$(cd "$dir" && median "$runs" grep "sh grep40.sh")"
row "search, $base records" "$(fmt_s "${search_s[$base]}")" "40 x grep -c -F" "$(fmt_s "$grep_s")" \
  "$(ratio "${search_s[$base]}" "$grep_s")" "(anchor only)"
for records in "${search_sizes[@]}"; do
  target="(linear: as at $base)"
  [ "$records" != "$base" ] || target="<= 1.25x: $(verdict "${search_s[$records]} / ${floor_s[$records]}" '<=' 1.25)"
  row "search, $records records" "$(fmt_s "${search_s[$records]}")" "wc -l, 40 reads" \
    "$(fmt_s "${floor_s[$records]}")" "$(ratio "${search_s[$records]}" "${floor_s[$records]}")" "$target"
done
low="${search_sizes[0]}" high="${search_sizes[2]}"
for records in "$low" "$high"; do
  scaled="$(calc "${search_s[$base]} * $records / $base")"
  target="(fixed costs weigh more)"
  [ "$records" != "$high" ] || target="<= 1.1x: $(verdict "${search_s[$high]} / $scaled" '<=' 1.1)"
  row "search, $records records" "$(fmt_s "${search_s[$records]}")" \
    "$base-record time scaled" "$(fmt_s "$scaled")" "$(ratio "${search_s[$records]}" "$scaled")" \
    "$target"
done

# ---------------------------------------------------------------------------
echo "Memory: peaks of drovik..."
# memory_row NAME DIR: drovik's peak in DIR against the limit.
memory_row() {
  local kb
  kb="$(cd "$2" && cp REQUESTS QUERYX.IN && rm -f QUERYX.OUT DROVIK.LOG &&
    XDG_RUNTIME_DIR="$runtime/empty" peak_kb "$drovik")"
  row "drovik peak, $1" "$(fmt_mb "$kb")" "limit" "$(fmt_mb "$memory_limit_kb")" \
    "$(ratio "$kb" "$memory_limit_kb")" "<= 1.0x: $(verdict "$kb" '<=' "$memory_limit_kb")"
}
memory_row "$base records" "$work/search-$base"
memory_row "$high records" "$work/search-$high"
# A lookup file of 300 MB without a line end (sparse, all 00h), searched by
# the 40 requests; then a request file of 300 MB without a line end.
dir="$work/search-$high"
truncate -s "$lineless_bytes" "$dir/LINELESS.YP"
mkdir -p "$work/lineless-lookup" "$work/lineless-requests"
cp "$dir/REQUESTS" "$dir/DROVIK.TRL" "$work/lineless-lookup/"
sed 's/HLOOKUP.YP/LINELESS.YP/' "$dir/DROVIK.CFG" >"$work/lineless-lookup/DROVIK.CFG"
mv "$dir/LINELESS.YP" "$work/lineless-lookup/"
memory_row "300 MB line-less lookup file" "$work/lineless-lookup"
cp "$dir/DROVIK.CFG" "$dir/DROVIK.TRL" "$dir/HLOOKUP.YP" "$work/lineless-requests/"
truncate -s "$lineless_bytes" "$work/lineless-requests/REQUESTS"
memory_row "300 MB line-less request file" "$work/lineless-requests"
[ -n "$keep" ] || rm -rf "$work"/search-* "$work"/lineless-*

# ---------------------------------------------------------------------------
echo
echo "Benchmarks ($scale scale) on $(nproc) cores, $(uname -sr), $(date -u +%Y-%m-%d):"
{
  printf 'benchmark\tfigure\tanchor\tanchor figure\tratio\ttarget\n'
  cat "$rows"
} | python3 -c '
import sys
rows = [line.rstrip("\n").split("\t") for line in sys.stdin]
widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for n, r in enumerate(rows):
    print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    if n == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
'
