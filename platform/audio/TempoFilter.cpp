// The atempo filter graph: abuffer -> atempo -> aformat (back to interleaved 16-bit) ->
// abuffersink, fed and drained one buffer at a time. libavfilter's functions come from the
// FilterLibrary loaded by the first open(); libavutil's are linked.
#include "platform/audio/TempoFilter.h"

#include "platform/audio/FilterLibrary.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

// The destructor frees the graph through close(), so an open filter needs no explicit close before
// it is destroyed.
TempoFilter::~TempoFilter() { close(); }

bool TempoFilter::open(const PcmFormat& format, double tempo) {
    // Reopening first drops any earlier graph and its counters. The range test is written as a
    // negated conjunction so that a NaN tempo also fails it, because every comparison with NaN is
    // false.
    close();
    if (!(tempo >= kSlowest && tempo <= kFastest) || format.bitsPerSample != 16 || format.channels < 1 ||
        format.channels > 8 || format.sampleRate < 1) {
        error_ = "tempo or PCM format not supported";
        return false;
    }
    const FilterLibrary& library = FilterLibrary::instance();
    if (!library.usable()) {
        error_ = library.error();
        return false;
    }
    // library_ is stored before graph_ is allocated. So whenever graph_ is non-null, close(),
    // feed() and collect() can call through it.
    library_ = &library;
    format_ = format;
    tempo_ = tempo;
    graph_ = library_->avfilter_graph_alloc();
    if (!graph_) {
        error_ = "avfilter_graph_alloc failed";
        return false;
    }
    // One thread: the filter runs inside the audio output's write.
    graph_->nb_threads = 1;
    // The default layout for the channel count is described once. Its name feeds both abuffer and
    // aformat, so the sink gives out the same channel arrangement the caller fed in.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, format.channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof(layoutName));
    av_channel_layout_uninit(&layout);
    // The time base is 1/sampleRate, so a pts counts sample frames. This matches process(), which
    // stamps each buffer with fedFrames_. At 44100 Hz, a pts of 44100 is one second.
    char sourceArgs[160];
    std::snprintf(sourceArgs, sizeof(sourceArgs), "sample_rate=%d:sample_fmt=s16:channel_layout=%s:time_base=1/%d",
                  format.sampleRate, layoutName, format.sampleRate);
    char chain[192];
    // The tempo is printed with four decimals, so 1.25 becomes tempo=1.2500. aformat turns
    // atempo's output back into interleaved s16, which lets collect() copy each frame from data[0]
    // alone.
    std::snprintf(chain, sizeof(chain), "atempo=tempo=%.4f,aformat=sample_fmts=s16:channel_layouts=%s", tempo, layoutName);

    // outputs names the source's open pad "in" and inputs names the sink's open pad "out".
    // avfilter_graph_parse_ptr links the parsed chain between them.
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut* inputs = nullptr;
    const AVFilter* source = library_->avfilter_get_by_name("abuffer");
    const AVFilter* sink = library_->avfilter_get_by_name("abuffersink");
    bool ok = library_->avfilter_graph_create_filter(&source_, source, "in", sourceArgs, nullptr, graph_) >= 0 &&
              library_->avfilter_graph_create_filter(&sink_, sink, "out", nullptr, nullptr, graph_) >= 0;
    if (ok) {
        outputs = library_->avfilter_inout_alloc();
        inputs = library_->avfilter_inout_alloc();
        ok = outputs && inputs;
    }
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        ok = library_->avfilter_graph_parse_ptr(graph_, chain, &inputs, &outputs, nullptr) >= 0 &&
             library_->avfilter_graph_config(graph_, nullptr) >= 0;
    }
    // Both lists are freed whether set-up succeeded or not. Parsing may have replaced them with
    // the pads it left unlinked.
    library_->avfilter_inout_free(&inputs);
    library_->avfilter_inout_free(&outputs);
    if (!ok) {
        // Filters already created belong to graph_, so close() frees them along with the partial
        // graph.
        close();
        error_ = "libavfilter could not set up atempo";
        return false;
    }
    error_.clear();
    return true;
}

void TempoFilter::close() {
    // source_ and sink_ go with the graph, so they are only nulled here. The counters are reset so
    // that heldFrames() reads 0 once closed.
    if (graph_) library_->avfilter_graph_free(&graph_);
    source_ = nullptr;
    sink_ = nullptr;
    fedFrames_ = 0;
    gotFrames_ = 0;
    held_.store(0);
}

bool TempoFilter::process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    if (!graph_ || !data) return false;
    // Only whole sample frames are fed, and a partial frame's bytes are dropped rather than
    // carried over. In stereo, frameBytes() is 4, so size 10 gives 2 frames and 2 bytes ignored.
    const std::size_t frames = size / frameBytes();
    if (frames == 0) return true;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = format_.sampleRate;
    av_channel_layout_default(&frame->ch_layout, format_.channels);
    frame->nb_samples = static_cast<int>(frames);
    // The pts is the number of frames fed before this buffer, so timestamps run on without gaps
    // from call to call.
    frame->pts = static_cast<std::int64_t>(fedFrames_);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        error_ = "av_frame_get_buffer failed";
        return false;
    }
    // Interleaved s16 is a single plane, so one copy into data[0] fills the frame.
    std::memcpy(frame->data[0], data, frames * frameBytes());
    fedFrames_ += frames;
    const bool fed = feed(frame);
    av_frame_free(&frame);
    return fed && collect(out);
}

bool TempoFilter::drain(std::vector<std::uint8_t>& out) {
    if (!graph_) return true;
    // A null frame ends the stream, which lets atempo give out what it still holds. The filter is
    // closed even when feeding or collecting fails.
    const bool drained = feed(nullptr) && collect(out);
    close();
    return drained;
}

bool TempoFilter::feed(AVFrame* frame) {
    if (library_->av_buffersrc_add_frame(source_, frame) < 0) {
        error_ = "av_buffersrc_add_frame failed";
        return false;
    }
    return true;
}

bool TempoFilter::collect(std::vector<std::uint8_t>& out) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    bool ok = true;
    for (;;) {
        const int status = library_->av_buffersink_get_frame(sink_, frame);
        // EAGAIN means the sink needs more input, and EOF follows a drain. Neither is an error;
        // both just end this round.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
        if (status < 0) {
            error_ = "av_buffersink_get_frame failed";
            ok = false;
            break;
        }
        // A frame of 1024 stereo samples gives 1024 × 4 = 4096 bytes.
        const std::size_t bytes = static_cast<std::size_t>(frame->nb_samples) * frameBytes();
        out.insert(out.end(), frame->data[0], frame->data[0] + bytes);
        gotFrames_ += static_cast<std::uint64_t>(frame->nb_samples);
        // Unref empties the frame so the same AVFrame can receive the next one.
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    noteHeld();
    return ok;
}

// What went in less what came out, the latter counted back in input frames.
void TempoFilter::noteHeld() {
    // Output frames are multiplied by the tempo to count them in input frames. With 48000 fed and
    // 30000 got at tempo 1.5, 48000 − 45000 = 3000 frames are held. Negative results clamp to 0.
    const double held = static_cast<double>(fedFrames_) - static_cast<double>(gotFrames_) * tempo_;
    held_.store(held > 0 ? static_cast<std::size_t>(std::llround(held)) : 0);
}

}  // namespace platform
