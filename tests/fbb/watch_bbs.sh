#!/usr/bin/env bash
# Keeps one xfbbd bounded whatever becomes of the test that started it:
# stops it when the test's shell is gone (killed before its traps could
# run), when its log passes LIMIT bytes (a question asked again and again),
# or after LIFETIME seconds. Started by bbs.sh's start_bbs in a session of
# its own, so that a kill of the test's process group leaves it running.
#
#   watch_bbs.sh XFBBD_PID OWNER_PID LOG LIMIT LIFETIME
pid="$1" owner="$2" log="$3" limit="$4" lifetime="$5"

stop() {
  echo "watch_bbs: $1: xfbbd $pid stopped" >&2
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || exit 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  exit 0
}

while [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xfbbd ]; do
  kill -0 "$owner" 2>/dev/null || stop "the test that started it is gone"
  if [ "$(stat -c %s "$log" 2>/dev/null || echo 0)" -gt "$limit" ]; then
    kill -KILL "$pid" 2>/dev/null
    echo "watch_bbs: xfbbd's log passed $limit bytes: xfbbd $pid killed" >&2
    exit 0
  fi
  [ "$SECONDS" -lt "$lifetime" ] || stop "it has run for $lifetime s"
  sleep 1
done
