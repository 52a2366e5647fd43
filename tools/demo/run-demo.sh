#!/usr/bin/env bash
# Plays the built-in demo with the program built in the folder given as the first argument.
#   run-demo.sh BUILD            the player's window; a second start hands it a live request
#   run-demo.sh BUILD local      the player started on the demo course's marker file
# On a desktop (DISPLAY set) the player stays until its window is closed. Without a display a
# private Xvfb serves as the screen: the demo runs a few seconds, writes a screenshot of the
# screen to BUILD/demo-<kind>.png and prints the player's log lines.
set -euo pipefail
build=$1; shift || true
kind=${1:-handoff}
program="$build/bin/corvisto"
if [ ! -x "$program" ]; then
  echo "the player is not built yet: $program" >&2
  exit 1
fi

request=()
if [ "$kind" = local ]; then
  course="$build/democourse"
  [ -f "$course/democourse.strg" ] || "$build/tools-bin/corvisto-democourse" "$course"
  request=("$course/democourse.strg")
fi

headless=0
xvfb=
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  displayfile=$(mktemp)
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$displayfile" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
fi
export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

log="$build/bin/log"
before=$( (cat "$log"/*.log 2>/dev/null || true) | wc -l)

if [ "$headless" = 0 ] && [ "$kind" = local ]; then
  exec "$program" "${request[@]}"
fi

"$program" "${request[@]}" &
first=$!
cleanup() {
  kill -TERM "$first" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# The window takes hand-offs once its abstract socket is listed.
for _ in $(seq 100); do
  grep -q -- "@QUARNEL_PLAYER.$(id -u).$DISPLAY\$" /proc/net/unix && break
  sleep 0.1
done

if [ "$kind" != local ]; then
  status=0
  "$program" "1#127.0.0.1#1024#x#4" || status=$?
  echo "second start ended with $status (1: handed over)"
fi

if [ "$headless" = 1 ]; then
  sleep 3
  import -window root "$build/demo-$kind.png" && echo "screenshot: $build/demo-$kind.png"
  kill -TERM "$first"
else
  echo "the player runs; close its window to end the demo"
fi
status=0
wait "$first" || status=$?
echo "the player ended with $status (1: a normal run)"
echo "--- log ($log)"
cat "$log"/*.log | tail -n +"$((before + 1))" | tr -d '\r' | grep -v '^$'
