#!/usr/bin/env bash
# The soak by hand (not in CI): builds corvisto_soak in a release build of its own
# (build-soak), runs a live session with packet loss against the simulator and a looping local
# course side by side, each in its own process, private network and X server, for the given
# minutes, and writes both tables into the section "Soak" of bench/RESULTS.md.
#   bash bench/soak/run-soak.sh [MINUTES] [LOSS%]      (defaults: 30 minutes, 1 % loss)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
minutes=${1:-30}
loss=${2:-1}
build=$top/build-soak
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVISTO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvisto_soak corvisto-mediaserver Fenwa_avcodec Fenwa_aac

out=$build/soak
mkdir -p "$out"
cd "$build"
export CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin
bench-bin/corvisto_soak live "$minutes" "$loss" >"$out/live.md" 2>"$out/live.log" &
live=$!
bench-bin/corvisto_soak course "$minutes" >"$out/course.md" 2>"$out/course.log" &
course=$!
status=0
wait $live || status=$?
wait $course || status=$?

section=$out/section.md
{
  echo "## Soak"
  echo
  echo "\`bash bench/soak/run-soak.sh $minutes $loss\` on $(date -u +%Y-%m-%d), release build, both runs side by"
  echo "side on $(nproc) cores. One row a minute: resident memory, threads and open descriptors of the"
  echo "process, pictures shown in that minute, the longest stretch without a new picture, the"
  echo "longest round of the UI thread (its queue and one look at the picture under the session lock)."
  echo
  echo "### Live session, ${loss} % of RTP packets lost, $minutes minutes"
  echo
  grep "^|" "$out/live.md"
  echo
  echo "### Local course of three 20 s clips, looping, $minutes minutes"
  echo
  grep "^|" "$out/course.md"
  echo
} >"$section"

# Replaces the section "## Soak" (up to the next "## " heading) or appends it.
results=$top/bench/RESULTS.md
[ -f "$results" ] || printf '# Benchmark results\n' >"$results"
awk -v section="$section" '
  /^## Soak$/ { while ((getline line < section) > 0) print line; skip = 1; done = 1; next }
  skip && /^## / { skip = 0 }
  !skip { print }
  END { if (!done) { print ""; while ((getline line < section) > 0) print line } }
' "$results" >"$results.new"
mv "$results.new" "$results"
echo "soak tables in $results (logs in $out)"
exit $status
