#!/usr/bin/env bash
# Makes the seeds of the shell's fuzz targets in the folder given (default: fuzz/seeds beside
# this script): the hand-off records a second start sends for the command strings users pass
# (live, on demand, a local course, fields filled to their limits) and those command strings.
set -euo pipefail
out=${1:-$(dirname "$0")/../seeds}
mkdir -p "$out/fuzz_handoff_record" "$out/fuzz_command_text"
int32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x00\\x00"; }
# field TEXT SIZE: the text, then zeros up to SIZE bytes
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
# record NAME PLAYTYPE ADDR CONFID FILENAME UNITYPE
record() {
  { int32 "$2"; field "$3" 16; field "$4" 64; field "$5" 512; int32 "$6"; } >"$out/fuzz_handoff_record/$1"
}
record live 1 127.0.0.1 1024 x 4
record live_movie 2 10.0.0.1 77 x 2
record vod 3 127.0.0.1 0 /vod/lecture.mp4 0
record course 4 '' '' /home/user/courses/lesson1 1
record full_fields 1 255.255.255.255 "$(printf 'c%.0s' $(seq 63))" "$(printf 'f%.0s' $(seq 511))" 1
texts=(
  '1#127.0.0.1#1024#x#4' '2#10.0.0.1#77#x#2' '3#127.0.0.1#0#/vod/lecture.mp4#0'
  '/home/user/courses/lesson1/lesson1.strg' '"/home/user/My Courses/lesson 2/lesson2.strg"'
  '1##127.0.0.1###1024#x#4'
)
for i in "${!texts[@]}"; do printf '%s' "${texts[$i]}" >"$out/fuzz_command_text/text_$i"; done
echo "seeds in $out"
