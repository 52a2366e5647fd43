// StartDecode of Fenwa_avcodec per frame at 720p and 1080p beside a bare libavcodec loop
// over the same access units in the same run (the plug-in's only extra work is the copy
// into the packed picture), and Fenwa_aac's cost per AAC frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugins/support/FenwaPlugin.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct VideoClip {
    int width, height;  // the instance's size: the coded size the parameter sets give
    testsupport::StreamPackets stream;
};

const VideoClip& videoClip(int height) {
    static std::map<int, VideoClip> clips;
    auto found = clips.find(height);
    if (found != clips.end()) return found->second;
    testsupport::ClipSpec spec;
    spec.width = height == 720 ? 1280 : 1920;
    spec.height = height;
    spec.seconds = 4.0;
    spec.profile = "high";
    spec.bframes = 2;
    spec.audioRate = 0;
    VideoClip clip{spec.width, height == 1080 ? 1088 : height,
                   testsupport::readStreamPackets(testsupport::makeClip(spec), true)};
    return clips.emplace(height, std::move(clip)).first->second;
}

plugintest::FenwaPlugin& plugin(const char* file) {
    static std::map<std::string, std::unique_ptr<plugintest::FenwaPlugin>> plugins;
    auto& slot = plugins[file];
    if (!slot) slot = std::make_unique<plugintest::FenwaPlugin>(file);
    return *slot;
}

// Time per frame, as the counter's inverted rate.
void setPerFrame(benchmark::State& state, size_t framesPerIteration) {
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(framesPerIteration),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Every access unit of the clip through a fresh instance, as the engine's worker feeds it.
void BM_PluginStartDecode(benchmark::State& state) {
    const VideoClip& clip = videoClip(static_cast<int>(state.range(0)));
    plugintest::FenwaPlugin& avcodec = plugin("Fenwa_avcodec.so");
    const FenwaPictureFormat format = plugintest::pictureFormat(clip.width, clip.height);
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& packet : clip.stream.packets) {
        inputs.push_back(packet);
        inputs.back().resize(packet.size() + FENWA_INPUT_PADDING, 0);
    }
    std::vector<uint8_t> output(FENWA_VIDEO_OUTPUT_SIZE);
    int64_t pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FenwaDecoder decoder = avcodec.mediaInit(FENWA_TYPE_H264, &format, nullptr, 0);
        if (!decoder) {
            state.SkipWithError("MediaInit failed");
            break;
        }
        state.ResumeTiming();
        for (size_t i = 0; i < inputs.size(); ++i) {
            int32_t length = 0;
            avcodec.startDecode(decoder, inputs[i].data(), static_cast<int32_t>(clip.stream.packets[i].size()),
                                output.data(), &length);
            pictures += length > 0;
        }
        state.PauseTiming();
        avcodec.releaseDecoder(decoder);
        state.ResumeTiming();
    }
    setPerFrame(state, inputs.size());
    state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
}

// The same access units through libavcodec alone, set up as the plug-in sets it up.
void BM_BareLibavcodec(benchmark::State& state) {
    const VideoClip& clip = videoClip(static_cast<int>(state.range(0)));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = clip.width;
        context->height = clip.height;
        context->thread_count = 1;
        context->apply_cropping = 0;
        avcodec_open2(context, codec, nullptr);
        state.ResumeTiming();
        for (const auto& data : clip.stream.packets) {
            packet->data = const_cast<uint8_t*>(data.data());
            packet->size = static_cast<int>(data.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) >= 0) ++pictures;
        }
        state.PauseTiming();
        avcodec_free_context(&context);
        state.ResumeTiming();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    setPerFrame(state, clip.stream.packets.size());
    state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
}

// Every raw frame of a 10 s 44,100 Hz stereo AAC-LC track through Fenwa_aac.
void BM_AacStartDecode(benchmark::State& state) {
    static const testsupport::StreamPackets track = [] {
        testsupport::ClipSpec spec;
        spec.video = false;
        spec.audioRate = 44100;
        spec.seconds = 10.0;
        return testsupport::readStreamPackets(testsupport::makeClip(spec), false);
    }();
    plugintest::FenwaPlugin& aac = plugin("Fenwa_aac.so");
    const FenwaSoundFormat format = plugintest::soundFormat(44100);
    const std::vector<uint8_t> config(track.extradata.begin(), track.extradata.begin() + 2);
    std::vector<uint8_t> output(FENWA_AUDIO_OUTPUT_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        FenwaDecoder decoder = aac.mediaInit(FENWA_TYPE_AAC, &format, config.data(), 2);
        state.ResumeTiming();
        for (const auto& frame : track.packets) {
            int32_t length = 0;
            aac.startDecode(decoder, frame.data(), static_cast<int32_t>(frame.size()), output.data(), &length);
        }
        state.PauseTiming();
        aac.releaseDecoder(decoder);
        state.ResumeTiming();
    }
    setPerFrame(state, track.packets.size());
}

// Bare and plug-in alternate, so both see the same machine load.
BENCHMARK(BM_BareLibavcodec)->Arg(720)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PluginStartDecode)->Arg(720)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareLibavcodec)->Arg(1080)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PluginStartDecode)->Arg(1080)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AacStartDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The plug-ins lie in the program folder of this build.
    setenv("CORVISTO_PROGRAM_DIR", CORVISTO_PROGRAM_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
