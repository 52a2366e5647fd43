// Clip making over the ffmpeg command line, cached by a name derived from the clip's spec.
#include "tests/support/MediaClips.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// The first set variable wins: CORVISTO_TEST_MEDIA, then CORVISTO_PROGRAM_DIR's sibling
// test-media, then a /tmp folder. The folder is created on each call.
std::string mediaCacheFolder() {
    std::string folder;
    if (const char* env = std::getenv("CORVISTO_TEST_MEDIA")) folder = env;
    else if (const char* program = std::getenv("CORVISTO_PROGRAM_DIR")) folder = std::string(program) + "/../test-media";
    else folder = "/tmp/corvisto-test-media";
    std::filesystem::create_directories(folder);
    return folder;
}

std::string makeClip(const ClipSpec& s) {
    std::ostringstream options;
    if (s.video) {
        // A non-empty background replaces the pattern source with a plain colour source of the
        // same size and rate.
        if (s.background.empty())
            options << " -f lavfi -i " << s.pattern << "=size=" << s.width << "x" << s.height << ":rate=" << s.fps;
        else
            options << " -f lavfi -i color=c=" << s.background << ":size=" << s.width << "x" << s.height
                    << ":rate=" << s.fps;
    }
    if (s.audioRate > 0) {
        options << " -f lavfi -i sine=frequency=" << s.toneHz << ":sample_rate=" << s.audioRate;
    }
    options << " -t " << s.seconds;
    // Setting -g and -keyint_min equal with -sc_threshold 0 puts a key frame every keyint frames
    // and never at a scene change; slices go through x264's own parameters.
    if (s.video && s.videoCodec == "libx264") {
        options << " -c:v libx264 -pix_fmt " << s.pixelFormat << " -profile:v " << s.profile << " -g "
                << s.keyint << " -keyint_min " << s.keyint << " -sc_threshold 0 -bf " << s.bframes
                << " -x264-params slices=" << s.slices << ":threads=1";
    } else if (s.video) {
        // Other encoders get only the GOP length and B-frames; profile and slices are not used for
        // them.
        options << " -c:v " << s.videoCodec << " -pix_fmt " << s.pixelFormat << " -g " << s.keyint
                << " -bf " << s.bframes;
    }
    if (s.audioRate > 0) {
        options << " -c:a " << s.audioCodec << " -b:a 64k -ac " << s.audioChannels << " -ar "
                << s.audioRate;
    }
    // extra is always appended, so two specs that differ only in extra still get different names.
    options << " " << s.extra;
    const std::string recipe = options.str();
    // The name hashes the whole option string plus the container, so any change in the spec makes
    // a new file and an equal spec reuses the cached one.
    const std::string name = "clip-" + std::to_string(std::hash<std::string>{}(recipe + s.container)) +
                             "." + s.container;
    const std::string path = mediaCacheFolder() + "/" + name;
    // An existing file is returned as it is, without checking its content.
    if (std::filesystem::exists(path)) return path;

    // Made under a temporary name and renamed, so parallel tests never see half a clip.
    const std::string partial = path + ".part" + std::to_string(getpid()) + "." + s.container;
    // "mkv" is not a muxer name, so it maps to matroska; any other container string goes to -f
    // unchanged.
    const std::string format = s.container == "mkv" ? " -f matroska" : " -f " + s.container;
    const std::string command = "ffmpeg -nostdin -loglevel error -y" + recipe + format + " '" + partial + "'";
    // The thrown message carries the full command so a test failure shows what ffmpeg ran.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
    // The rename replaces the target in one step within the folder, so two processes making the
    // same clip leave one whole file.
    std::filesystem::rename(partial, path);
    return path;
}

std::string makeJoinedClip(const ClipSpec& first, const ClipSpec& second, int audioRate) {
    std::string parts[2];
    const ClipSpec* specs[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        // Each half is made as raw Annex B without audio, so the two byte streams can simply be
        // concatenated and each keeps its own parameter sets.
        ClipSpec raw = *specs[i];
        raw.audioRate = 0;
        raw.container = "h264";
        parts[i] = makeClip(raw);
    }
    // The part paths already encode their specs, so hashing them with audioRate names the joined
    // clip.
    const std::string path = mediaCacheFolder() + "/joined-" +
                             std::to_string(std::hash<std::string>{}(parts[0] + parts[1] + std::to_string(audioRate))) +
                             ".mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".part" + std::to_string(getpid());
    {
        // The inner scope closes the stream, so every byte is flushed before ffmpeg reads the
        // file.
        std::ofstream out(partial + ".h264", std::ios::binary);
        for (const std::string& part : parts) out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    // Input 0 is an endless sine and input 1 the raw stream read at first's frame rate; the video
    // is copied without re-encoding and -t cuts both to the summed length, for example 2 s + 2 s
    // gives 4.000000.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(audioRate) + " -r " + std::to_string(first.fps) + " -f h264 -i '" +
                                partial + ".h264' -t " + std::to_string(first.seconds + second.seconds) +
                                " -map 1:v -map 0:a -c:v copy -c:a aac -ac 2 -ar " + std::to_string(audioRate) +
                                " -f mp4 '" + partial + "'";
    const int status = std::system(command.c_str());
    // The concatenated input is removed whether or not ffmpeg succeeded.
    std::filesystem::remove(partial + ".h264");
    if (status != 0) throw std::runtime_error("ffmpeg failed: " + command);
    std::filesystem::rename(partial, path);
    return path;
}

}  // namespace testsupport

namespace testsupport {

std::string rawFrames(const std::string& path, const std::string& pixelFormat, int width, int height) {
    // The pid and a hash of the input make the temporary name, and the file is deleted once read.
    const std::string output = mediaCacheFolder() + "/raw-" + std::to_string(getpid()) + "-" +
                               std::to_string(std::hash<std::string>{}(path + pixelFormat)) + ".raw";
    std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + path + "'";
    // Scaling happens only when both sizes are positive. The frames come back to back, so a
    // yuv420p frame at 320 x 240 is 320 × 240 × 3 / 2 = 115200 bytes.
    if (width > 0 && height > 0) command += " -vf scale=" + std::to_string(width) + ":" + std::to_string(height);
    command += " -f rawvideo -pix_fmt " + pixelFormat + " '" + output + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
    std::ifstream in(output, std::ios::binary);
    std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    return frames;
}

}  // namespace testsupport
