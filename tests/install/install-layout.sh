#!/usr/bin/env bash
# Installs the build given as the first argument into a temporary prefix and checks the layout:
# the program folder in <prefix>/lib/corvisto/, <prefix>/bin/corvisto a link to the program,
# the program started through the link runs with its folder (and log) in lib/corvisto, the
# desktop entry, its icons, the manual page and the AppStream description lie in share/, and a
# link of the player's URL scheme opened with xdg-open starts the installed player with its
# request, a second link handing its request over.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/corvisto-install-XXXXXX)
pid=
xvfb=
opener=
# Each kill may find its process gone already (xdg-open ends when it finds no handler).
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  [ -z "$opener" ] || kill -KILL "$opener" 2>/dev/null || true
  [ -z "$xvfb" ] || kill -TERM "$xvfb" 2>/dev/null || true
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
grep -qx 'MimeType=.*x-scheme-handler/corvisto;.*' "$desktop" || fail "$desktop takes no corvisto: links"
[ -f "$prefix/share/man/man1/corvisto.1.gz" ] || fail "no manual page corvisto(1)"
metainfo="$prefix/share/metainfo/org.corvisto.Corvisto.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream description in $prefix/share/metainfo"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "$metainfo does not validate"

# Started through the link on a display of its own (a private Xvfb), it runs as the single
# instance until told to stop, and writes its log beside the real program.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$prefix/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$prefix/display" ] && break
  sleep 0.1
done
[ -s "$prefix/display" ] || fail "Xvfb did not start"
# No accessibility bridge and no D-Bus autolaunch on a bare X server.
export DISPLAY=":$(head -n1 "$prefix/display")" NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=disabled:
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
no_sanitizer_report() {
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:' "$1"; then
    cat "$1" >&2
    fail "the player printed a sanitizer report"
  fi
}
no_sanitizer_report "$prefix/stderr"
[ "$status" = 1 ] || fail "the player ended with $status, not 1"
grep -qs "Stop Corvisto" "$log"/*.log || fail "no stop line in $log"

# Links as a browser hands them to the desktop: xdg-open, here without a desktop environment,
# looks the scheme up in the desktop database of the installed entries (as a distribution's
# package triggers write it) and runs the entry's Exec line. Only the temporary prefix is seen.
command -v xdg-open >/dev/null || fail "xdg-open is missing (package xdg-utils)"
update-desktop-database "$prefix/share/applications" || fail "update-desktop-database failed"
mkdir -p "$prefix/home/data" "$prefix/home/config"
desktop_env=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID
  -u MATE_DESKTOP_SESSION_ID -u DBUS_SESSION_BUS_ADDRESS -u BROWSER XDG_DATA_DIRS="$prefix/share"
  XDG_DATA_HOME="$prefix/home/data" XDG_CONFIG_HOME="$prefix/home/config" XDG_CONFIG_DIRS="$prefix/home/config"
  PATH="$prefix/bin:$PATH")
lines() { cat "$log"/*.log | grep -cF -- "$1" || true; }
handoffs=$(lines "Get WM_COPYDATA Msg")
# The address is one of the documentation range: nothing answers there, the player retries.
"${desktop_env[@]}" xdg-open 'corvisto:1%23192.0.2.1%231024%23x%234' >"$prefix/stdout" 2>"$prefix/stderr" &
opener=$!
for _ in $(seq 300); do
  grep -q -- "$socket\$" /proc/net/unix && break
  sleep 0.1
done
grep -q -- "$socket\$" /proc/net/unix || fail "the link did not start the player"
pid=$(pgrep -P "$opener" -x corvisto) || fail "xdg-open did not start corvisto itself"
[ "$(lines "Enter ProcessCmd: CMD is 1#192.0.2.1#1024#x#4")" = 1 ] || fail "the player did not take the link's request"
"${desktop_env[@]}" xdg-open 'corvisto://3%23192.0.2.1%230%23lesson%20one.mp4%230/' 2>"$prefix/stderr2" ||
  true  # xdg-open says 4 for the handing start's status 1
no_sanitizer_report "$prefix/stderr2"
[ "$(lines "Enter ProcessCmd: CMD is 3#192.0.2.1#0#lesson one.mp4#0")" = 1 ] &&
  [ "$(lines "Exit ProcessCmd: Send WM_COPYDATA")" = 1 ] &&
  [ "$(lines "Get WM_COPYDATA Msg")" = $((handoffs + 1)) ] || fail "the second link was not handed over"
kill -TERM "$pid"
wait "$opener" || true
opener=
pid=
no_sanitizer_report "$prefix/stderr"
[ ! -s "$prefix/stdout" ] || fail "the player wrote to its standard output: $(head -c 300 "$prefix/stdout")"
[ "$(lines "Stop Corvisto")" = 2 ] || fail "the player started by the link did not stop"
echo "installed layout in $prefix is complete"
