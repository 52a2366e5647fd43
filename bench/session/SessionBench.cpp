// The session controller end to end: the time from CManager::StartPlay to the first picture
// the engine shows (live and on demand against the simulator on loopback, a local course),
// and the process's CPU use during a steady live 720p session.
//
// Run from the build folder: CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin bench-bin/bench_session
#include "engine/Ombrix.h"
#include "platform/messaging/MessageLoop.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Built once by Env() and shared by every benchmark: it enters the private network, starts Xvfb,
// points the plug-in folder and SDL's audio driver at test settings, and makes the message-only
// window whose handler records when the controller reports a stream change.
struct Environment {
    Environment() {
        // A failure throws out of the constructor, so the static in Env() stays unbuilt and the
        // next call tries again.
        if (const std::string failure = testsupport::enterPrivateNetwork(); !failure.empty())
            throw std::runtime_error(failure);
        x = std::make_unique<testsupport::XvfbServer>();
        x->exportDisplay();
        const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
        // Without CORVISTO_PROGRAM_DIR the plug-ins are looked up in "bin", relative to the folder
        // the bench is run from.
        setenv("OMBRIX_PLUGIN_DIR", pProgramDir ? pProgramDir : "bin", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        CLog::GetInstance()->SetLevel(1);
        platform::MessageLoop::instance().setUiThread();
        window = platform::MessageLoop::instance().createMessageOnlyWindow([this](auto, unsigned int nMessage, auto,
                                                                                  auto) {
            // Only the first stream change after firstFrame is reset to the zero time point is
            // stamped; later ones in the same session leave it as it is.
            if (nMessage == WM_PLAYER_STREAM_CHANGE && firstFrame == Clock::time_point{}) firstFrame = Clock::now();
            return std::intptr_t{0};
        });
        pane = std::make_unique<testsupport::X11TestWindow>(x->display(), 0, 0, 1280, 720);
    }
    std::unique_ptr<testsupport::XvfbServer> x;
    std::unique_ptr<testsupport::X11TestWindow> pane;
    platform::WindowHandle window = 0;
    // When the controller reported the first accepted video frame of the session.
    Clock::time_point firstFrame{};
};

Environment& Env() {
    static Environment env;
    return env;
}

std::string Clip(int nWidth, int nHeight, double dSeconds) {
    testsupport::ClipSpec spec;
    spec.width = nWidth;
    spec.height = nHeight;
    spec.seconds = dSeconds;
    spec.audioRate = 24000;
    return testsupport::makeClip(spec);
}

// Same singleton on every call until CManager::ReleaseInstance; the main window and video pane 0
// are set again each time so a fresh instance is also wired up.
CManager* Manager() {
    CManager* pManager = CManager::GetInstance();
    pManager->SetMainWnd(Env().window);
    pManager->SetVideoHwnd(0, Env().pane->id());
    return pManager;
}

// Seconds from StartPlay until the engine shows a picture; negative when none came.
double TimeToFirstPicture(CManager* pManager, int nPlayType, const char* pAddr, const char* pFile) {
    CManagerTestAccess access(pManager);
    // Reset before StartPlay so the handler stamps this session, not an earlier one.
    Env().firstFrame = {};
    const auto start = Clock::now();
    if (!pManager->StartPlay(nPlayType, pAddr, "conf", pFile, 1, 0)) return -1;
    // Polls for up to 10 s, dispatching pending messages on each pass so the window's handler can
    // run; the first pass on which Omx_GetYUVData returns a picture ends the wait.
    while (Clock::now() - start < std::chrono::seconds(10)) {
        platform::MessageLoop::instance().dispatchPending();
        int32_t iLen = 0, nWidth = 0, nHeight = 0;
        if (Omx_GetYUVData(access.Player(), &iLen, &nWidth, &nHeight))
            return std::chrono::duration<double>(Clock::now() - start).count();
    }
    return -1;
}

void RunStarts(benchmark::State& state, int nPlayType) {
    Env();
    testsupport::TempDir folder;
    const std::string clip = Clip(640, 360, 4.0);
    // The on-demand run asks the server's VOD folder for lecture.mp4, so the clip is copied there
    // under that name.
    std::system(("cp " + clip + " " + folder.file("lecture.mp4")).c_str());
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.liveMedia = clip;
    config.vodFolder = folder.path();
    testsupport::MediaServerProcess server(config);
    testsupport::TempDir course;
    testsupport::makeCourse(course.path(), {{clip, 4}});
    CManager* pManager = Manager();
    double dFirstFrame = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double dSeconds = TimeToFirstPicture(pManager, nPlayType, server.address().c_str(),
                                                   nPlayType == 4 ? course.path().c_str() : "lecture.mp4");
        // Measured from this loop's own start, which is a little earlier than the start
        // TimeToFirstPicture uses.
        dFirstFrame += std::chrono::duration<double, std::milli>(Env().firstFrame - start).count();
        // Released before the result is checked, so a session that showed nothing is torn down as
        // well.
        pManager->Release();
        if (dSeconds < 0) {
            state.SkipWithError("no picture");
            break;
        }
        // With manual time the reported time is the seconds to the first picture, not the loop's
        // wall time including Release.
        state.SetIterationTime(dSeconds);
    }
    // The first frame handed to the engine, before it decodes and shows it.
    state.counters["first_frame_ms"] = dFirstFrame / static_cast<double>(state.iterations());
    // The next benchmark then gets a new instance through Manager().
    CManager::ReleaseInstance();
}

void BM_FirstPictureLive(benchmark::State& state) { RunStarts(state, 1); }
void BM_FirstPictureOnDemand(benchmark::State& state) { RunStarts(state, 3); }
void BM_FirstPictureLocal(benchmark::State& state) { RunStarts(state, 4); }
BENCHMARK(BM_FirstPictureLive)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureOnDemand)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureLocal)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time; the microsecond parts are added before dividing, e.g. 1 s 400000 µs
    // user and 0 s 700000 µs system give 1 + 1.1 = 2.1 s.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU use of this process (the player's side only) over 5 s of a playing live 720p session,
// in per cent of one core.
void BM_Live720pCpu(benchmark::State& state) {
    Env();
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.liveMedia = Clip(1280, 720, 4.0);
    testsupport::MediaServerProcess server(config);
    CManager* pManager = Manager();
    for (auto _ : state) {
        if (TimeToFirstPicture(pManager, 1, server.address().c_str(), nullptr) < 0) {
            state.SkipWithError("no picture");
            break;
        }
        const double dCpu = CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
        // For example 2.5 CPU seconds over 5.0 wall seconds give 50; with several busy threads the
        // figure can pass 100.
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - dCpu) / dWall;
        state.SetIterationTime(dWall);
        // The session is released only after both samples, so its teardown is not in the CPU
        // figure.
        pManager->Release();
    }
    CManager::ReleaseInstance();
}
BENCHMARK(BM_Live720pCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
