// The audio device over SDL 2: the SDL audio thread pulls queued buffers through a callback,
// holding back until the jitter buffer is full; a playback rate other than 1.0 is applied to
// the buffers as they are written, with libswresample. The only file pair including SDL.
#pragma once

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct SwrContext;

namespace platform {

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override;

    bool open(const PcmFormat& format, BufferDone done) override;
    void close() override;
    bool isOpen() const override { return device_ != 0 || suspended_; }
    bool write(const std::uint8_t* data, std::size_t size) override;
    void reset() override;
    void suspend() override;
    void setPrefill(std::size_t frames) override { prefill_.store(frames); }
    std::size_t queuedFrames() const override { return queued_.load(); }
    std::uint64_t playedFrames() const override { return played_.load(); }
    std::int64_t unheardFrames() const override;
    std::uint64_t underruns() const override { return underruns_.load(); }
    bool supportsRate() const override { return true; }
    void setRate(double rate) override { rate_.store(rate); }
    bool lost() const override;
    const char* error() const override { return error_.c_str(); }

private:
    static void pull(void* self, std::uint8_t* stream, int size);
    void fill(std::uint8_t* out, std::size_t size);
    bool startOutput();
    bool resample(const std::uint8_t* data, std::size_t frames, std::vector<std::uint8_t>& out);
    std::size_t frameBytes() const { return static_cast<std::size_t>(format_.channels) * 2; }

    std::uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 while closed or suspended
    bool suspended_ = false;    // open, with SDL's device closed until the next write
    PcmFormat format_;
    BufferDone done_;
    // Guarded by the SDL device lock (the callback runs under it).
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t position_ = 0;  // read position in queue_.front(), in sample frames
    bool playing_ = false;      // false while the jitter buffer fills
    std::atomic<bool> heard_{false};  // playing_ as other threads see it
    std::atomic<std::size_t> bufferFrames_{0};  // the size of SDL's own buffer
    std::uint64_t writesSeen_ = 0;  // writes_ when the callback last looked
    std::size_t waited_ = 0;        // frames of silence played since the last write, while filling
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::uint64_t> writes_{0};
    std::atomic<std::size_t> prefill_{0};
    std::atomic<std::uint64_t> played_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<double> rate_{1.0};
    // Used by the writing thread only. Once a rate other than 1.0 was asked for, every buffer
    // goes through it, so that its filter state carries over from buffer to buffer.
    SwrContext* resampler_ = nullptr;
    bool resampling_ = false;
    std::string error_;
};

}  // namespace platform
