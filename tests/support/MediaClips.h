// Test clips made with ffmpeg's command line from its lavfi sources (a test picture with a
// running clock, a sine tone), cached in the build folder so each is made once.
#pragma once

#include <string>

namespace testsupport {

struct ClipSpec {
    int width = 320;
    int height = 240;
    int fps = 25;
    double seconds = 2.0;
    std::string videoCodec = "libx264";  // or another ffmpeg encoder: mpeg4, mpeg2video, wmv2
    std::string pixelFormat = "yuv420p";
    std::string profile = "baseline";  // x264 profile: baseline, main, high (libx264 only)
    int bframes = 0;                   // B-frames (high profile only)
    int keyint = 25;                   // frames between key frames
    int slices = 1;                    // slices per picture
    int audioRate = 48000;             // 0: no audio track
    int audioChannels = 2;
    int toneHz = 1000;
    std::string audioCodec = "aac";    // or another ffmpeg encoder: wmav2
    bool video = true;                 // false: audio only
    std::string pattern = "testsrc2";  // lavfi test picture: testsrc2, pal75bars, smptebars ...
    std::string container = "mp4";     // mp4, h264 (raw Annex B), mkv (Matroska) or another
                                       // ffmpeg muxer (mpegts, adts)
    std::string background;            // a plain picture of this colour (ffmpeg colour name or
                                       // 0xRRGGBB) instead of the test picture
    std::string extra;                 // further ffmpeg output options
};

// The path of a clip made to `spec`; throws std::runtime_error when ffmpeg fails.
std::string makeClip(const ClipSpec& spec);

// An MP4 of one H.264 track whose pictures are those of `first` and then those of `second`
// (each made as raw H.264 without sound, so each brings its own parameter sets: the picture
// size may change part-way), with a 440 Hz stereo AAC tone at `audioRate` as long as both.
std::string makeJoinedClip(const ClipSpec& first, const ClipSpec& second, int audioRate);

// The folder where generated media are cached (CORVISTO_TEST_MEDIA, else the build folder's
// test-media, else a folder in /tmp).
std::string mediaCacheFolder();

}  // namespace testsupport

namespace testsupport {

// Every video frame of `path` decoded by ffmpeg's command line as raw pixels of `pixelFormat`
// (yuv420p, rgb24 ...), scaled to width x height when both are given; throws when ffmpeg fails.
std::string rawFrames(const std::string& path, const std::string& pixelFormat, int width = 0, int height = 0);

}  // namespace testsupport
