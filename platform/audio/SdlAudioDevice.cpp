// SDL 2 audio output: one audio subsystem initialisation per process (without SDL's signal
// handlers, so SIGINT and SIGTERM still end the program), one device per open.
#include "platform/audio/SdlAudioDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// SDL's message of the last failure on this thread. SDL keeps its error text in thread-local
// blocks of its own, which it frees only for the threads it started: the calling thread's are
// freed here once the text is copied.
std::string takeSdlError() {
    std::string text = SDL_GetError();
    SDL_TLSCleanup();
    return text;
}

// The SDL audio subsystem, brought up once for the whole process. Returns "" when ready,
// else the reason it failed.
const std::string& sdlAudioState() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) failure = "SDL audio initialisation failed: " + takeSdlError();
        SDL_TLSCleanup();  // the start clears this thread's error text, which gives it such blocks
    });
    return failure;
}

std::int16_t sampleAt(const std::uint8_t* frame, int channel) {
    std::int16_t value;
    std::memcpy(&value, frame + channel * 2, sizeof value);
    return value;
}

}  // namespace

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::open(const PcmFormat& format, BufferDone done) {
    close();
    if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 8 ||
        format.sampleRate < 1 || format.sampleRate > 384000) {
        error_ = "unsupported PCM format";
        return false;
    }
    if (!sdlAudioState().empty()) {
        error_ = sdlAudioState();
        return false;
    }
    format_ = format;
    done_ = std::move(done);
    position_ = 0.0;
    rate_.store(1.0);

    SDL_AudioSpec want{};
    want.freq = format.sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = &SdlAudioDevice::pull;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware needs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = "SDL_OpenAudioDevice failed: " + takeSdlError();
        done_ = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);  // a device opens paused
    error_.clear();
    return true;
}

void SdlAudioDevice::close() {
    if (device_ == 0) return;
    reset();
    SDL_CloseAudioDevice(device_);  // waits for the callback to finish
    device_ = 0;
    done_ = nullptr;
}

bool SdlAudioDevice::write(const std::uint8_t* data, std::size_t size) {
    if (device_ == 0 || !data) return false;
    size -= size % frameBytes();
    if (size == 0) return false;
    std::vector<std::uint8_t> copy(data, data + size);
    SDL_LockAudioDevice(device_);
    queue_.push_back(std::move(copy));
    SDL_UnlockAudioDevice(device_);
    return true;
}

void SdlAudioDevice::reset() {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    const std::size_t dropped = queue_.size();
    queue_.clear();
    position_ = 0.0;
    SDL_UnlockAudioDevice(device_);
    for (std::size_t i = 0; i < dropped; ++i)
        if (done_) done_();
}

bool SdlAudioDevice::lost() const {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioDevice::pull(void* self, std::uint8_t* stream, int size) {
    static_cast<SdlAudioDevice*>(self)->fill(stream, static_cast<std::size_t>(size));
}

// Runs on SDL's audio thread with the device lock held.
void SdlAudioDevice::fill(std::uint8_t* out, std::size_t size) {
    const std::size_t bytesPerFrame = frameBytes();
    const std::size_t outFrames = size / bytesPerFrame;
    const double rate = rate_.load();
    const int channels = format_.channels;
    std::size_t written = 0;
    while (written < outFrames && !queue_.empty()) {
        const std::vector<std::uint8_t>& front = queue_.front();
        const std::size_t frontFrames = front.size() / bytesPerFrame;
        if (position_ >= static_cast<double>(frontFrames)) {
            position_ -= static_cast<double>(frontFrames);
            queue_.pop_front();
            if (done_) done_();
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(position_);
        if (rate == 1.0) {
            // Bit-exact copy at normal speed.
            const std::size_t count = std::min(frontFrames - index, outFrames - written);
            std::memcpy(out + written * bytesPerFrame, front.data() + index * bytesPerFrame,
                        count * bytesPerFrame);
            written += count;
            position_ += static_cast<double>(count);
            continue;
        }
        // Linear interpolation between this frame and the next (possibly in the next buffer).
        const std::uint8_t* current = front.data() + index * bytesPerFrame;
        const std::uint8_t* next = current;
        if (index + 1 < frontFrames)
            next = current + bytesPerFrame;
        else if (queue_.size() > 1 && queue_[1].size() >= bytesPerFrame)
            next = queue_[1].data();
        const double fraction = position_ - static_cast<double>(index);
        for (int c = 0; c < channels; ++c) {
            const double a = sampleAt(current, c);
            const double b = sampleAt(next, c);
            const auto value = static_cast<std::int16_t>(a + (b - a) * fraction);
            std::memcpy(out + written * bytesPerFrame + c * 2, &value, sizeof value);
        }
        ++written;
        position_ += rate;
    }
    if (written < outFrames)
        std::memset(out + written * bytesPerFrame, 0, (outFrames - written) * bytesPerFrame);
    if (size > outFrames * bytesPerFrame)
        std::memset(out + outFrames * bytesPerFrame, 0, size - outFrames * bytesPerFrame);
}

}  // namespace platform
