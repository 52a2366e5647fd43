#!/usr/bin/env bash
# Plays the built-in demo with the program built in the folder given as the first argument.
# What the demo shows grows with the program. For now: the player starts as the single
# instance, a second start hands it a request (the arguments, or a live request by default)
# and ends, and the first is stopped; then the log lines of the three show what happened.
set -euo pipefail
build=$1; shift || true
program="$build/bin/corvisto"
if [ ! -x "$program" ]; then
  echo "the player is not built yet: $program" >&2
  exit 1
fi
if [ "${1:-}" = local ]; then
  # A local course made once with the demo course maker, played from its marker file.
  course="$build/democourse"
  [ -f "$course/democourse.strg" ] || "$build/tools-bin/corvisto-democourse" "$course"
  exec "$program" "$course/democourse.strg"
fi
[ $# -gt 0 ] || set -- "1#127.0.0.1#1024#x#4"
# A display name of the demo's own, so it meets no player of the desktop session.
export DISPLAY=":corvisto-demo-$$"
log="$build/bin/log"
before=$( (cat "$log"/*.log 2>/dev/null || true) | wc -l)

"$program" &
first=$!
trap 'kill -KILL $first 2>/dev/null || true' EXIT
# It takes hand-offs once its abstract socket is listed.
for _ in $(seq 100); do
  grep -q -- "@QUARNEL_PLAYER.$(id -u).$DISPLAY\$" /proc/net/unix && break
  sleep 0.1
done
status=0
"$program" "$@" || status=$?
echo "second start ended with $status (1: handed over)"
kill -TERM "$first"
status=0
wait "$first" || status=$?
trap - EXIT
echo "first start ended with $status (1: a normal run)"
echo "--- log ($log)"
cat "$log"/*.log | tail -n +"$((before + 1))" | tr -d '\r' | grep -v '^$'
