#!/usr/bin/env bash
# Installs the build given as the first argument into a temporary prefix and checks the layout:
# the program folder in <prefix>/lib/corvisto/, <prefix>/bin/corvisto a link to the program,
# the program started through the link runs with its folder (and log) in lib/corvisto, and the
# desktop entry and its icons lie in share/.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/corvisto-install-XXXXXX)
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/lib/corvisto/corvisto" ] || fail "no program in $prefix/lib/corvisto"
[ -L "$prefix/bin/corvisto" ] || fail "$prefix/bin/corvisto is not a link"
[ "$(readlink -f "$prefix/bin/corvisto")" = "$(readlink -f "$prefix/lib/corvisto/corvisto")" ] ||
  fail "$prefix/bin/corvisto does not lead to the program"
[ -f "$prefix/lib/corvisto/config.ini" ] && [ -f "$prefix/lib/corvisto/images/layout/1.png" ] ||
  fail "no config.ini or images beside the program"

# The desktop entry starts the program on the search path and names an installed icon.
desktop="$prefix/share/applications/corvisto.desktop"
[ -f "$desktop" ] || fail "no desktop entry in $prefix/share/applications"
desktop-file-validate "$desktop" || fail "$desktop is not a valid desktop entry"
exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec" ] || fail "Exec=$exec is not a program in $prefix/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}x$size icon $icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"

# Started through the link on a display of its own (a private Xvfb), it runs as the single
# instance until told to stop, and writes its log beside the real program.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$prefix/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$prefix/display" ] && break
  sleep 0.1
done
[ -s "$prefix/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$prefix/display")" NO_AT_BRIDGE=1
"$prefix/bin/corvisto" 2>"$prefix/stderr" &
pid=$!
log="$prefix/lib/corvisto/log"
# Listening (its abstract socket is in /proc/net/unix) means it is past its start-up.
socket="@QUARNEL_PLAYER.$(id -u).$DISPLAY"
for _ in $(seq 300); do
  grep -q -- "$socket\$" /proc/net/unix && break
  sleep 0.1
done
grep -q -- "$socket\$" /proc/net/unix || fail "the player does not listen on $socket"
grep -qs "Exit IsRunning: Not Find Corvisto" "$log"/*.log || fail "no start-up lines in $log"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
# A sanitizer report is a fault whatever the exit status (the sanitizer build ends with 1 too).
if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:' "$prefix/stderr"; then
  cat "$prefix/stderr" >&2
  fail "the player printed a sanitizer report"
fi
[ "$status" = 1 ] || fail "the player ended with $status, not 1"
grep -qs "Stop Corvisto" "$log"/*.log || fail "no stop line in $log"
echo "installed layout in $prefix is complete"
