#!/usr/bin/env bash
# Serves the demo media with the simulator built in the folder given as the first argument:
#   tools/mediaserver/serve-demo.sh BUILD [ADDRESS] [further flags of corvisto-mediaserver]
# Makes (once, cached in BUILD/test-media) a 60-second lesson clip: a test picture with a
# running clock and a 440 Hz tone, H.264 and stereo AAC-LC at 24000 Hz. Then runs the server
# in the foreground: live sessions loop the clip, on-demand requests name "lesson.mp4".
# Live: corvisto 1#ADDRESS#1024#x#4    On demand: corvisto 3#ADDRESS#0#lesson.mp4#0
set -euo pipefail
build=$1; shift
address=${1:-127.0.0.1}; [ $# -gt 0 ] && shift
media="$build/test-media/demo"
clip="$media/lesson.mp4"
mkdir -p "$media"
if [ ! -f "$clip" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 \
         -f lavfi -i sine=frequency=440:sample_rate=24000 -t 60 \
         -c:v libx264 -pix_fmt yuv420p -profile:v main -g 25 -bf 0 \
         -c:a aac -b:a 64k -ac 2 -ar 24000 "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi
exec "$build/tools-bin/corvisto-mediaserver" --address "$address" --live-media "$clip" --vod-dir "$media" \
     --request-log - "$@"
