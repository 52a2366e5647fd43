// One MP4 file read with libavformat: its H.264 video turned into Annex B with the
// parameter sets in band (h264_mp4toannexb), its AAC audio as raw access units, handed out
// frame by frame in file order with their times in seconds.
#pragma once

#include <deque>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVBSFContext;
struct AVPacket;
struct AVCodecParameters;

namespace mediaserver {

struct PacketFree {
    void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct MediaFrame {
    bool video = false;
    PacketPtr packet;
    double pts = 0;       // presentation time in seconds of the file
    double dts = 0;       // decoding time in seconds (the order of the file)
    double duration = 0;  // seconds
};

class MediaSource {
public:
    enum class Next { frame, end, failed };

    MediaSource() = default;
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Opens the file; it needs H.264 video or AAC audio (or both).
    bool open(const std::string& path, std::string& error);

    bool hasVideo() const { return videoIndex_ >= 0; }
    bool hasAudio() const { return audioIndex_ >= 0; }
    // The parameters of the Annex B video (after the filter) and of the audio.
    const AVCodecParameters* videoParameters() const;
    const AVCodecParameters* audioParameters() const;
    int audioRate() const;
    int audioChannels() const;
    int width() const;
    int height() const;
    double durationSeconds() const;

    Next next(MediaFrame& frame, std::string& error);
    // Goes to the key frame at or before `seconds`.
    bool seek(double seconds);

private:
    bool drainFilter(std::string& error);

    AVFormatContext* format_ = nullptr;
    AVBSFContext* filter_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    std::deque<MediaFrame> ready_;
};

}  // namespace mediaserver
