#!/usr/bin/env bash
# Makes the seeds of the course fuzz targets, one folder per target, in the folder given
# (default: fuzz/seeds beside this script): small clips made with ffmpeg (MP4 with and without
# B-frames, audio only, video only, a transport stream) and a few course descriptions.
set -euo pipefail
out=${1:-$(dirname "$0")/../seeds}
mkdir -p "$out/fuzz_container_reader" "$out/fuzz_course_description"
clip() {
  local name=$1; shift
  ffmpeg -nostdin -loglevel error -y "$@" -t 0.4 "$out/fuzz_container_reader/$name"
}
video=(-f lavfi -i testsrc2=size=64x48:rate=10)
audio=(-f lavfi -i sine=frequency=1000:sample_rate=24000)
clip baseline.mp4 "${video[@]}" "${audio[@]}" -c:v libx264 -profile:v baseline -g 2 -c:a aac -ac 2
clip bframes.mp4 "${video[@]}" "${audio[@]}" -c:v libx264 -profile:v high -bf 2 -g 4 -c:a aac -ac 1
clip audio.mp4 "${audio[@]}" -c:a aac
clip video.mp4 "${video[@]}" -c:v libx264 -g 3
clip stream.ts "${video[@]}" "${audio[@]}" -c:v libx264 -c:a aac -f mpegts
d=$out/fuzz_course_description
printf '<c totalduration="150" number="1"><Files id="1"><File duration="60"/><File duration="60"/><File duration="30"/></Files></c>' > "$d/three.xml"
printf '<c totalduration="10"><Files><File duration="5"/></Files><Files id="1"><File duration="5"/></Files></c>' > "$d/noid.xml"
printf '<?xml version="1.0"?><c totalduration="2147483647" number="2"><Files id="1"><File duration="2147483647"/><File duration="2147483647"/></Files><Files id="2"><File/></Files></c>' > "$d/large.xml"
echo "seeds in $out"
