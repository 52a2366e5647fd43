// Time-stretching of 16-bit PCM with libavfilter's atempo: the sound plays faster or slower
// with its pitch kept (overlapping windows of the sound are laid at a new spacing, not
// resampled). Used by one thread at a time; heldFrames() may be read from any thread.
// libavfilter is loaded by the first open() in the process, not linked.
#pragma once

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace platform {

class FilterLibrary;

class TempoFilter {
public:
    // The speeds a filter is made for: half to twice the normal speed.
    static constexpr double kSlowest = 0.5;
    static constexpr double kFastest = 2.0;

    TempoFilter() = default;
    ~TempoFilter();
    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    // Sets up the filter for `format` played at `tempo` times normal speed. False (and closed)
    // when the tempo is out of range, libavfilter cannot be loaded or it refuses; error() tells
    // why.
    bool open(const PcmFormat& format, double tempo);
    // Drops what the filter holds and frees it. Safe when closed.
    void close();
    bool isOpen() const { return graph_ != nullptr; }
    double tempo() const { return tempo_; }

    // Feeds `size` bytes of interleaved samples (whole sample frames) and appends what comes
    // out to `out`: about size / tempo bytes, a window's worth later.
    bool process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
    // Ends the input: appends what the filter still holds, stretched, and closes the filter.
    bool drain(std::vector<std::uint8_t>& out);

    // Sample frames of input given to the filter and not yet given out (counted in input
    // frames: their sound lasts heldFrames() / tempo once out). Any thread.
    std::size_t heldFrames() const { return held_.load(); }

    const char* error() const { return error_.c_str(); }

private:
    bool feed(AVFrame* frame);
    bool collect(std::vector<std::uint8_t>& out);
    void noteHeld();
    std::size_t frameBytes() const { return static_cast<std::size_t>(format_.channels) * 2; }

    const FilterLibrary* library_ = nullptr;  // set by the first open()
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
    PcmFormat format_;
    double tempo_ = 1.0;
    std::uint64_t fedFrames_ = 0;
    std::uint64_t gotFrames_ = 0;
    std::atomic<std::size_t> held_{0};
    std::string error_;
};

}  // namespace platform
