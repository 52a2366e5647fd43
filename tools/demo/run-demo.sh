#!/usr/bin/env bash
# Plays the built-in demo with the program built in the folder given as the first argument:
#   run-demo.sh BUILD [local]   the demo course (made once in BUILD/democourse), played locally
#   run-demo.sh BUILD live      the media server simulator on 127.0.0.1 and a live request to it;
#                               a second start then hands the running player the same request
#   run-demo.sh BUILD vod       the simulator and an on-demand request for its lesson.mp4
# On a desktop (DISPLAY set) the player stays until its window is closed. Without a display a
# private Xvfb serves as the screen: the demo plays for DEMO_SECONDS (12), writes screenshots
# of the screen to BUILD/demo-<kind>-<n>.png and BUILD/demo-<kind>.png (the last one), and
# prints the player's log lines. The player's sound goes to SDL's disk driver there
# (BUILD/demo-<kind>.raw, 16-bit PCM) unless SDL_AUDIODRIVER says otherwise.
set -euo pipefail
build=$(cd "$1" && pwd); shift || true
kind=${1:-local}
seconds=${DEMO_SECONDS:-12}
program="$build/bin/corvisto"
if [ ! -x "$program" ]; then
  echo "the player is not built yet: $program" >&2
  exit 1
fi

server=
xvfb=
player=
cleanup() {
  [ -n "$player" ] && kill -TERM "$player" 2>/dev/null || true
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The simulator on 127.0.0.1 with the demo lesson; returns once every port listens.
start_server() {
  local ready
  ready=$(mktemp)
  local flags=()
  # The web endpoint's port 80 needs root; elsewhere the player's camera requests go unanswered.
  [ "$(id -u)" = 0 ] || flags=(--web-port 0)
  "$(dirname "$0")/../mediaserver/serve-demo.sh" "$build" 127.0.0.1 "${flags[@]}" >"$ready" 2>&1 &
  server=$!
  for _ in $(seq 600); do
    grep -q "corvisto-mediaserver ready" "$ready" && break
    kill -0 "$server" 2>/dev/null || { cat "$ready" >&2; echo "the simulator did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "simulator: $(grep -m1 'corvisto-mediaserver ready' "$ready")"
  rm -f "$ready"
}

case "$kind" in
  local)
    course="$build/democourse"
    [ -f "$course/democourse.strg" ] || "$build/tools-bin/corvisto-democourse" "$course"
    request="$course/democourse.strg"
    ;;
  live)
    start_server
    request="1#127.0.0.1#1024#x#1"
    ;;
  vod)
    start_server
    request="3#127.0.0.1#0#lesson.mp4#0"
    ;;
  *)
    echo "usage: run-demo.sh BUILD [local|live|vod]" >&2
    exit 2
    ;;
esac

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  displayfile=$(mktemp)
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$displayfile" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
  export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-$build/demo-$kind.raw}
fi
export NO_AT_BRIDGE=1

log="$build/bin/log"
before=$( (cat "$log"/*.log 2>/dev/null || true) | wc -l)

echo "playing: $program $request"
"$program" "$request" &
player=$!

if [ "$kind" = live ]; then
  # The window takes hand-offs once its abstract socket is listed.
  for _ in $(seq 100); do
    grep -q -- "@QUARNEL_PLAYER.$(id -u).$DISPLAY\$" /proc/net/unix && break
    sleep 0.1
  done
  sleep 4
  status=0
  "$program" "$request" || status=$?
  echo "a second start with the same request ended with $status (1: handed over to the running player)"
fi

if [ "$headless" = 1 ]; then
  for n in $(seq 1 3); do
    sleep "$((seconds / 3))"
    import -window root "$build/demo-$kind-$n.png"
  done
  cp "$build/demo-$kind-3.png" "$build/demo-$kind.png"
  echo "screenshots: $build/demo-$kind-1.png .. -3.png (the last also as $build/demo-$kind.png)"
  [ -f "${SDL_DISKAUDIOFILE:-}" ] && echo "sound: $SDL_DISKAUDIOFILE ($(stat -c %s "$SDL_DISKAUDIOFILE") bytes)"
  kill -TERM "$player"
else
  echo "the player runs; close its window to end the demo"
fi
status=0
wait "$player" || status=$?
player=
echo "the player ended with $status (1: a normal run)"
echo "--- log ($log)"
cat "$log"/*.log | tail -n +"$((before + 1))" | tr -d '\r' | grep -v '^$' | tail -n 60
