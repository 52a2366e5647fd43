// How fast the container reader turns a 1080p clip into engine-ready frames (reading and
// Annex B filtering only), how much memory a course reader holds while it plays, and how often
// its threads wake while it is paused.
#include "player/course/CMp4Reader.h"
#include "player/course/MediaReader.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Clip1080p() {
    testsupport::ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.seconds = 10;
    spec.profile = "high";
    spec.bframes = 2;
    spec.extra = "-b:v 6M";
    return testsupport::makeClip(spec);
}

// Resident memory of the process in kB.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_ContainerReaderFrames(benchmark::State& state) {
    const std::string path = Clip1080p();
    MediaLibraryInit();
    MediaReaderContext ctx;
    MediaResetContext(&ctx);
    if (MediaOpenInput(&ctx, path.c_str()) != 0) {
        state.SkipWithError("cannot open the clip");
        return;
    }
    std::int64_t nVideo = 0, nBytes = 0;
    MediaFrame frame;
    for (auto _ : state) {
        if (MediaReadFrame(&ctx, &frame) != 0) {
            state.PauseTiming();
            MediaSeekTo(&ctx, 0);
            state.ResumeTiming();
            continue;
        }
        nVideo += frame.nAudio ? 0 : 1;
        nBytes += frame.nSize;
        MediaFreeFrame(&frame);
    }
    MediaCloseInput(&ctx);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(nBytes);
    state.counters["video_frames/s"] = benchmark::Counter(static_cast<double>(nVideo), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContainerReaderFrames)->Unit(benchmark::kMicrosecond);

std::atomic<std::int64_t> g_nHanded{0};
int CountFrame(int, int, int, const unsigned char*, int nSize, int, int, int) {
    g_nHanded += nSize > 0;
    return 1;
}

// Opens the course in `folder` on `reader`, counting the frames handed on, and starts it.
bool PlayCourse(CMp4Reader& reader, const std::string& folder) {
    reader.Init();
    reader.SetCallback(&CountFrame);
    reader.SetMp4Info(folder.c_str(), 0, 1);
    int nRate = 0, nWidth = 0, nHeight = 0;
    return reader.Open(nRate, nWidth, nHeight) && reader.Start();
}

// Plays a 1080p course in real time for three seconds and samples the resident memory.
void BM_CourseReaderMemory(benchmark::State& state) {
    testsupport::TempDir dir;
    testsupport::makeCourse(dir.path(), {{Clip1080p(), 10}});
    for (auto _ : state) {
        const long nBefore = ResidentKb();
        long nPeak = nBefore;
        {
            CMp4Reader reader;
            if (!PlayCourse(reader, dir.path())) {
                state.SkipWithError("cannot play the course");
                return;
            }
            for (int i = 0; i < 300; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                nPeak = std::max(nPeak, ResidentKb());
            }
            reader.Release();
        }
        state.counters["rss_growth_kB"] = static_cast<double>(nPeak - nBefore);
        state.counters["frames_handed"] = static_cast<double>(g_nHanded.exchange(0));
    }
}
BENCHMARK(BM_CourseReaderMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Voluntary context switches of every thread of this process so far: each is a wake-up after
// a wait.
long VoluntarySwitches() {
    long nTotal = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) nTotal += std::stol(line.substr(24));
    }
    return nTotal;
}

// A 1080p course played for a second, then paused: the wake-ups per second of the reader's
// threads over five seconds of the pause (this thread's one sleep included).
void BM_CourseReaderPausedWakeups(benchmark::State& state) {
    testsupport::TempDir dir;
    testsupport::makeCourse(dir.path(), {{Clip1080p(), 10}});
    for (auto _ : state) {
        CMp4Reader reader;
        if (!PlayCourse(reader, dir.path())) {
            state.SkipWithError("cannot play the course");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        reader.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long nBefore = VoluntarySwitches();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const long nAfter = VoluntarySwitches();
        reader.Release();
        state.counters["wakeups/s"] = static_cast<double>(nAfter - nBefore) / 5.0;
    }
}
BENCHMARK(BM_CourseReaderPausedWakeups)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
