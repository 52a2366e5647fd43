#!/usr/bin/env bash
# Plays the built-in demo with the program built in the folder given as the first argument.
# What the demo shows grows with the program; for now it runs the player's start-up.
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
exec "$program" "$@"
