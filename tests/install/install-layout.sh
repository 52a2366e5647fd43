#!/usr/bin/env bash
# Installs the build given as the first argument into a temporary prefix and checks the layout:
# the program folder in <prefix>/lib/corvisto/, <prefix>/bin/corvisto a link to the program,
# and the program started through the link runs with its folder (and log) in lib/corvisto.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/corvisto-install-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/lib/corvisto/corvisto" ] || fail "no program in $prefix/lib/corvisto"
[ -L "$prefix/bin/corvisto" ] || fail "$prefix/bin/corvisto is not a link"
[ "$(readlink -f "$prefix/bin/corvisto")" = "$(readlink -f "$prefix/lib/corvisto/corvisto")" ] ||
  fail "$prefix/bin/corvisto does not lead to the program"

# Started through the link on a display of its own, it runs as the single instance until told
# to stop, and writes its log beside the real program.
export DISPLAY=":install-test-$$"
"$prefix/bin/corvisto" &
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
[ "$status" = 1 ] || fail "the player ended with $status, not 1"
grep -qs "Stop Corvisto" "$log"/*.log || fail "no stop line in $log"
echo "installed layout in $prefix is complete"
