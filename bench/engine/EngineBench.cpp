// The engine's costs on real clips under a private Xvfb (one iteration is one frame; the CPU
// column is the calling thread's time, the X server's share is only in the wall time): the worker's video step (decode
// through Fenwa_avcodec, copies, conversion and put) against bare libavcodec decoding of the
// same access units, the presenter alone, the audio output per AAC frame, the memory of a player
// playing 1080p with sound, and a player's stop with its audio device gone.
#include "engine/CDDrawDisplay.h"
#include "engine/CDecoder.h"
#include "engine/CPlayer.h"
#include "engine/CWaveOutDisplay.h"
#include "engine/AdtsConfig.h"
#include "tests/support/ElementaryStreams.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kProgramFolder = CORVISTO_PROGRAM_DIR;

const std::vector<std::string>& AccessUnits(int nWidth, int nHeight) {
    static std::map<std::pair<int, int>, std::vector<std::string>> clips;
    auto& units = clips[{nWidth, nHeight}];
    if (units.empty()) {
        testsupport::ClipSpec spec;
        spec.width = nWidth;
        spec.height = nHeight;
        spec.seconds = 2.0;
        spec.profile = "main";
        spec.audioRate = 0;
        spec.container = "h264";
        units = testsupport::accessUnitsOfFile(testsupport::makeClip(spec));
    }
    return units;
}

const std::vector<std::string>& AdtsFrames() {
    static std::vector<std::string> frames;
    if (frames.empty()) {
        testsupport::ClipSpec spec;
        spec.video = false;
        spec.audioRate = 44100;
        spec.seconds = 4.0;
        spec.container = "adts";
        frames = testsupport::splitAdtsFrames(testsupport::readFile(testsupport::makeClip(spec)));
    }
    return frames;
}

const testsupport::XvfbServer& Display() {
    static testsupport::XvfbServer server(1920, 1200, 24);
    server.exportDisplay();
    return server;
}

bool PluginsPresent(benchmark::State& state) {
    for (const char* name : {"Fenwa_avcodec.so", "Fenwa_aac.so"})
        if (!std::filesystem::exists(kProgramFolder + "/" + name)) {
            state.SkipWithError((std::string(name) + " is not in the program folder").c_str());
            return false;
        }
    setenv("OMBRIX_PLUGIN_DIR", kProgramFolder.c_str(), 1);
    return true;
}

long ResidentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// libavcodec alone, one thread, as the plug-in configures it.
void BM_BareDecode(benchmark::State& state) {
    const auto& units = AccessUnits(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& unit : units) {
        padded.emplace_back(unit.begin(), unit.end());
        padded.back().resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t i = 0;
    int64_t pictures = 0;
    for (auto _ : state) {
        packet->data = padded[i].data();
        packet->size = static_cast<int>(units[i].size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0) ++pictures;
        i = (i + 1) % units.size();
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// The worker's video step: decode through the plug-in, copies, conversion, put.
void BM_WorkerVideoStep(benchmark::State& state) {
    if (!PluginsPresent(state)) return;
    const int nWidth = static_cast<int>(state.range(0)), nHeight = static_cast<int>(state.range(1));
    const auto& units = AccessUnits(nWidth, nHeight);
    testsupport::X11TestWindow window(Display().display(), 0, 0, static_cast<int>(state.range(2)),
                                      static_cast<int>(state.range(3)));
    CPlayer player;
    player.SetShowRect(window.id(), platform::Rect{});
    player.VideoStep(reinterpret_cast<const uint8_t*>(units[0].data()), static_cast<int>(units[0].size()), nWidth, nHeight);
    size_t i = 1;
    for (auto _ : state) {
        const std::string& unit = units[i];
        player.VideoStep(reinterpret_cast<const uint8_t*>(unit.data()), static_cast<int>(unit.size()), nWidth, nHeight);
        i = (i + 1) % units.size();
    }
    player.Stop();
}

// The decoder slot alone: the zeroed output area, the padded copy and the plug-in.
void BM_DecoderSlot(benchmark::State& state) {
    if (!PluginsPresent(state)) return;
    const int nWidth = static_cast<int>(state.range(0)), nHeight = static_cast<int>(state.range(1));
    const auto& units = AccessUnits(nWidth, nHeight);
    CDecoder decoder;
    if (decoder.Open(FENWA_TYPE_H264, nWidth, nHeight, 0, nullptr, 0) != 0) {
        state.SkipWithError("no H.264 decoder");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        int32_t iOutLen = 0;
        decoder.Decode(reinterpret_cast<const uint8_t*>(units[i].data()), static_cast<int>(units[i].size()), &iOutLen);
        i = (i + 1) % units.size();
    }
}

// The presenter alone: keep, convert and put one picture.
void BM_PresenterShowFrame(benchmark::State& state) {
    const int nWidth = static_cast<int>(state.range(0)), nHeight = static_cast<int>(state.range(1));
    testsupport::X11TestWindow window(Display().display(), 0, 0, static_cast<int>(state.range(2)),
                                      static_cast<int>(state.range(3)));
    std::vector<uint8_t> picture(static_cast<size_t>(nWidth) * nHeight * 3 / 2);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
    CDDrawDisplay display;
    if (display.CreateDisplay(0, window.id(), nWidth, nHeight) != 0) {
        state.SkipWithError("no presenter");
        return;
    }
    for (auto _ : state) display.ShowFrame(picture.data(), static_cast<int>(picture.size()));
}

// The audio output per AAC frame: decode through Fenwa_aac and the volume (the PCM is not
// queued, so the device's real-time pace does not count).
void BM_AudioWriteFrame(benchmark::State& state) {
    if (!PluginsPresent(state)) return;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto& frames = AdtsFrames();
    uint8_t config[2];
    AdtsToAudioSpecificConfig(reinterpret_cast<const uint8_t*>(frames[0].data()), static_cast<int>(frames[0].size()), config);
    CWaveOutDisplay output;
    if (!output.OpenDevice(FENWA_TYPE_AAC, 44100, 2, 16, FENWA_SOUND_FORMAT_RAW_AAC, 4, 176400, config, 2)) {
        state.SkipWithError("audio output did not open");
        return;
    }
    output.SetVolume(50);
    output.SetStarted(false);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& frame = frames[i];
        output.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()) + 7, static_cast<int>(frame.size()) - 7);
        i = (i + 1) % frames.size();
    }
}

// A player playing 1080p into 1600 x 900 with sound, frames given as fast as it takes them.
void BM_PlayingPlayerMemory(benchmark::State& state) {
    if (!PluginsPresent(state)) return;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto& units = AccessUnits(1920, 1080);
    const auto& frames = AdtsFrames();
    testsupport::X11TestWindow window(Display().display(), 0, 0, 1600, 900);
    for (auto _ : state) {
        const long nBefore = ResidentKilobytes("VmRSS:");
        long nPeak = nBefore;
        auto player = std::make_unique<CPlayer>();
        player->SetShowRect(window.id(), platform::Rect{});
        player->Start();
        size_t nAudio = 0;
        for (const auto& unit : units) {
            while (!player->PutFrame(FRAME_KIND_VIDEO, reinterpret_cast<const uint8_t*>(unit.data()),
                                     static_cast<int>(unit.size()), 1920, 1080, 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int k = 0; k < 2 && nAudio < frames.size(); ++k, ++nAudio)
                while (!player->PutFrame(FRAME_KIND_AUDIO, reinterpret_cast<const uint8_t*>(frames[nAudio].data()),
                                         static_cast<int>(frames[nAudio].size()), 0, 0, 44100))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            nPeak = std::max(nPeak, ResidentKilobytes("VmRSS:"));
        }
        player->Stop();
        player.reset();
        state.counters["rss_before_MiB"] = nBefore / 1024.0;
        state.counters["rss_peak_MiB"] = nPeak / 1024.0;
        state.counters["player_MiB"] = (nPeak - nBefore) / 1024.0;
    }
}

// A player's stop while its audio device has gone (the disk output on a full device, so every
// write fails): the worker must not wait out the output's stall limit. The frames before the
// stop come as a source would give them; only the stop is timed.
void BM_StopWithLostAudioDevice(benchmark::State& state) {
    if (!PluginsPresent(state)) return;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    const auto& frames = AdtsFrames();
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<CPlayer>();
        player->Start();
        for (size_t i = 0; i < 100 && i < frames.size(); ++i) {
            while (!player->PutFrame(FRAME_KIND_AUDIO, reinterpret_cast<const uint8_t*>(frames[i].data()),
                                     static_cast<int>(frames[i].size()), 0, 0, 44100))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.ResumeTiming();
        player->Stop();
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace

BENCHMARK(BM_PlayingPlayerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
// 1776 x 999: the picture area of the player's pane on a 1920 x 1080 screen.
BENCHMARK(BM_WorkerVideoStep)->Args({1280, 720, 1280, 720})->Args({1920, 1080, 1600, 900})->Args({1920, 1080, 1776, 999})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderSlot)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenterShowFrame)->Args({1280, 720, 1280, 720})->Args({1920, 1080, 1600, 900})->Args({1920, 1080, 1776, 999})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioWriteFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StopWithLostAudioDevice)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
