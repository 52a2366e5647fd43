// The audio device over SDL 2: the SDL audio thread pulls queued buffers through a callback,
// resampling on the fly when the playback rate is not 1.0. The only file pair including SDL.
#pragma once

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform {

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override;

    bool open(const PcmFormat& format, BufferDone done) override;
    void close() override;
    bool isOpen() const override { return device_ != 0; }
    bool write(const std::uint8_t* data, std::size_t size) override;
    void reset() override;
    bool supportsRate() const override { return true; }
    void setRate(double rate) override { rate_.store(rate); }
    bool lost() const override;
    const char* error() const override { return error_.c_str(); }

private:
    static void pull(void* self, std::uint8_t* stream, int size);
    void fill(std::uint8_t* out, std::size_t size);
    std::size_t frameBytes() const { return static_cast<std::size_t>(format_.channels) * 2; }

    std::uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 while closed
    PcmFormat format_;
    BufferDone done_;
    // Guarded by the SDL device lock (the callback runs under it).
    std::deque<std::vector<std::uint8_t>> queue_;
    double position_ = 0.0;  // read position in queue_.front(), in sample frames
    std::atomic<double> rate_{1.0};
    std::string error_;
};

}  // namespace platform
