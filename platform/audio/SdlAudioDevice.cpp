// SDL 2 audio output: one audio subsystem initialisation per process (without SDL's signal
// handlers, so SIGINT and SIGTERM still end the program, and with SDL's own log in the debug
// channel rather than on standard error), one device per open.
#include "platform/audio/SdlAudioDevice.h"

#include "platform/system/DebugChannel.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>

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

void routeSdlLog(void*, int, SDL_LogPriority, const char* message) {
    if (!debugEnabled()) return;
    debugOutput(std::string("SDL: ") + message + "\n");
}

// The SDL audio subsystem, brought up once for the whole process. Returns "" when ready,
// else the reason it failed.
const std::string& sdlAudioState() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_LogSetOutputFunction(routeSdlLog, nullptr);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) failure = "SDL audio initialisation failed: " + takeSdlError();
        SDL_TLSCleanup();  // the start clears this thread's error text, which gives it such blocks
    });
    return failure;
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
    position_ = 0;
    playing_ = false;
    heard_.store(false);
    waited_ = 0;
    queued_.store(0);
    played_.store(0);
    underruns_.store(0);
    rate_.store(1.0);

    if (!startOutput()) {
        done_ = nullptr;
        return false;
    }
    error_.clear();
    return true;
}

// Opens SDL's device for format_ and starts its thread pulling.
bool SdlAudioDevice::startOutput() {
    SDL_AudioSpec want{};
    want.freq = format_.sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format_.channels);
    want.samples = 1024;
    want.callback = &SdlAudioDevice::pull;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware needs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = "SDL_OpenAudioDevice failed: " + takeSdlError();
        return false;
    }
    bufferFrames_.store(have.samples);
    SDL_PauseAudioDevice(device_, 0);  // a device opens paused
    return true;
}

std::int64_t SdlAudioDevice::unheardFrames() const {
    // Read from any thread: only the atomics (reset, suspend and close clear heard_).
    if (!heard_.load()) return -1;
    return static_cast<std::int64_t>(queued_.load() + bufferFrames_.load());
}

void SdlAudioDevice::close() {
    if (device_ == 0 && !suspended_) return;
    suspend();
    suspended_ = false;
    done_ = nullptr;
    swr_free(&resampler_);
    resampling_ = false;
}

void SdlAudioDevice::suspend() {
    if (device_ == 0) return;
    reset();
    SDL_CloseAudioDevice(device_);  // waits for the callback to finish and ends SDL's thread
    device_ = 0;
    suspended_ = true;
}

bool SdlAudioDevice::write(const std::uint8_t* data, std::size_t size) {
    if (suspended_ && data) {
        if (!startOutput()) return false;
        suspended_ = false;
    }
    if (device_ == 0 || !data) return false;
    size -= size % frameBytes();
    if (size == 0) return false;
    std::vector<std::uint8_t> copy;
    if (rate_.load() != 1.0 || resampling_) {
        if (!resample(data, size / frameBytes(), copy)) return false;
    } else {
        copy.assign(data, data + size);
    }
    const std::size_t frames = copy.size() / frameBytes();
    SDL_LockAudioDevice(device_);
    queue_.push_back(std::move(copy));
    queued_.fetch_add(frames);
    writes_.fetch_add(1);
    SDL_UnlockAudioDevice(device_);
    return true;
}

// Plays `frames` sample frames in 1 / rate of their time: libswresample stretches the buffer
// to the shorter length with its band-limited filter. At rate 1.0 it passes the samples
// through that filter unchanged in length.
bool SdlAudioDevice::resample(const std::uint8_t* data, std::size_t frames, std::vector<std::uint8_t>& out) {
    if (!resampler_) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, format_.channels);
        const int status = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, format_.sampleRate, &layout,
                                               AV_SAMPLE_FMT_S16, format_.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (status < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            error_ = "libswresample could not be set up";
            return false;
        }
    }
    const int inFrames = static_cast<int>(frames);
    const int wanted = static_cast<int>(std::lround(static_cast<double>(frames) / rate_.load()));
    if (swr_set_compensation(resampler_, wanted - inFrames, wanted) < 0) {
        error_ = "libswresample refused the playback rate";
        return false;
    }
    resampling_ = true;
    const int capacity = swr_get_out_samples(resampler_, inFrames) + 16;
    out.resize(static_cast<std::size_t>(capacity) * frameBytes());
    std::uint8_t* outPlanes[1] = {out.data()};
    const std::uint8_t* inPlanes[1] = {data};
    const int produced = swr_convert(resampler_, outPlanes, capacity, inPlanes, inFrames);
    if (produced < 0) {
        error_ = "libswresample failed";
        return false;
    }
    out.resize(static_cast<std::size_t>(produced) * frameBytes());
    return true;
}

void SdlAudioDevice::reset() {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    const std::size_t dropped = queue_.size();
    queue_.clear();
    position_ = 0;
    playing_ = false;
    heard_.store(false);
    queued_.store(0);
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

// Runs on SDL's audio thread with the device lock held. Plays nothing until the queue holds
// the prefill (or nothing came for the prefill's time), then plays the queue out; running dry
// ends playing until it is full again.
void SdlAudioDevice::fill(std::uint8_t* out, std::size_t size) {
    const std::size_t bytesPerFrame = frameBytes();
    const std::size_t outFrames = size / bytesPerFrame;
    if (!playing_ && queued_.load() > 0) {
        // A source that stopped short of the prefill (the end of a stream, a pause) is not
        // waited for longer than the prefill's own time: what it left is played.
        const std::uint64_t writes = writes_.load();
        waited_ = writes == writesSeen_ ? waited_ + outFrames : 0;
        writesSeen_ = writes;
        if (queued_.load() >= prefill_.load() || waited_ >= prefill_.load()) playing_ = true;
    }
    std::size_t written = 0;
    while (playing_ && written < outFrames && !queue_.empty()) {
        const std::vector<std::uint8_t>& front = queue_.front();
        const std::size_t frontFrames = front.size() / bytesPerFrame;
        if (position_ >= frontFrames) {
            position_ = 0;
            queue_.pop_front();
            if (done_) done_();
            continue;
        }
        const std::size_t count = std::min(frontFrames - position_, outFrames - written);
        std::memcpy(out + written * bytesPerFrame, front.data() + position_ * bytesPerFrame, count * bytesPerFrame);
        written += count;
        position_ += count;
        queued_.fetch_sub(count);
    }
    played_.fetch_add(written);
    if (playing_ && written < outFrames) {
        playing_ = false;
        underruns_.fetch_add(1);
    }
    heard_.store(playing_);
    if (written < outFrames) std::memset(out + written * bytesPerFrame, 0, (outFrames - written) * bytesPerFrame);
    if (size > outFrames * bytesPerFrame)
        std::memset(out + outFrames * bytesPerFrame, 0, size - outFrames * bytesPerFrame);
}

}  // namespace platform
