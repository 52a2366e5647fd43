// A PCM output device in the manner of waveOut: opened for one format, fed whole buffers in
// order, reporting each finished buffer from its own thread, with a jitter buffer (it plays
// only once it holds enough, and refills after running dry) and a playback rate for latency
// control. The only implementation plays through SDL 2 on the default device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;  // only 16-bit signed little-endian samples are supported
};

class AudioDevice {
public:
    // Called once for every buffer that finished playing or was dropped by reset(), on the
    // device's own thread (or the thread calling reset/close). Must not block.
    using BufferDone = std::function<void()>;

    // The SDL 2 device. Nothing is opened yet.
    static std::unique_ptr<AudioDevice> create();

    virtual ~AudioDevice() = default;

    // Opens the default output device for `format`, started (playing). False when the format
    // is not supported or no device can be opened; error() tells why.
    virtual bool open(const PcmFormat& format, BufferDone done) = 0;
    // Stops playback, drops every queued buffer and closes the device. Safe when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Queues a copy of `size` bytes (whole sample frames) to be played after what is queued.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // Drops every queued buffer (each reported as done) without closing the device.
    virtual void reset() = 0;
    // Lets the output sleep while there is nothing to play (a pause): stops it, with its own
    // thread, until the next write starts it again for the same format. Drops what is queued as
    // reset() does. The device stays open and its counters carry on.
    virtual void suspend() = 0;

    // Sample frames the device must hold before it starts playing, and again after it ran
    // dry: a buffer that comes late is then played late, whole, instead of being cut into by
    // silence. When nothing more is written for as long, what is queued plays all the same.
    // 0 (the default) plays whatever is queued at once.
    virtual void setPrefill(std::size_t frames) = 0;
    // Sample frames queued and not yet played.
    virtual std::size_t queuedFrames() const = 0;
    // Sample frames played since open: the position of the sound now leaving the device
    // (the silence it plays while empty or filling up does not count).
    virtual std::uint64_t playedFrames() const = 0;
    // Sample frames written and not yet heard, while the device plays: what is queued and the
    // device's own buffer. -1 while it does not play (closed, suspended, filling up at its
    // start or after it ran dry): then nothing written is being heard.
    virtual std::int64_t unheardFrames() const = 0;
    // Times the device ran dry after it had started playing.
    virtual std::uint64_t underruns() const = 0;

    // True when the device supports setRate().
    virtual bool supportsRate() const = 0;
    // Playback speed relative to the format's rate, applied to the buffers written from now
    // on: 1.0 is normal; a faster rate shortens them, so the queue drains (the pitch rises
    // slightly).
    virtual void setRate(double rate) = 0;

    // True once an open device stopped working (unplugged, its sink failed): it will report
    // no more finished buffers.
    virtual bool lost() const = 0;

    virtual const char* error() const = 0;
};

}  // namespace platform
