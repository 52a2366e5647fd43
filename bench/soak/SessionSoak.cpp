// A soak of one session for a chosen number of minutes: a live session against the media
// server simulator with a chosen share of RTP packets lost, or a local course that loops
// (the reader starts over after its last clip). Once a minute it prints one row of a
// Markdown table: the process's resident memory, thread count and open descriptors, how many
// pictures changed in that minute, the longest stretch without a new picture, the longest
// round of the UI thread (its message queue and one look at the shown picture, which takes
// the session lock), and the re-logins a lost connection needed or the times the course
// started over. The figures must stay flat over the run.
//
// Run from the build folder:
//   CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin bench-bin/corvisto_soak live [MINUTES] [LOSS%]
//   CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin bench-bin/corvisto_soak course [MINUTES]
// (defaults: 30 minutes, 1 % loss). bench/soak/run-soak.sh runs both and keeps the tables.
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

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status ("VmRSS", "Threads"), its first number; -1 when missing.
long StatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

int OpenDescriptors() {
    int nCount = -2;  // "." and ".."
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++nCount;
        closedir(dir);
    }
    return nCount - 1;  // the descriptor of the listing itself
}

long Milliseconds(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

int Usage(const char* pProgram) {
    std::fprintf(stderr, "usage: %s live [MINUTES] [LOSS%%] | course [MINUTES]\n", pProgram);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(argv[0]);
    const bool bLive = std::strcmp(argv[1], "live") == 0;
    if (!bLive && std::strcmp(argv[1], "course") != 0) return Usage(argv[0]);
    const int nMinutes = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string loss = argc > 3 ? argv[3] : "1";
    if (nMinutes <= 0) return Usage(argv[0]);
    if (const std::string failure = testsupport::enterPrivateNetwork(); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    testsupport::XvfbServer x;
    x.exportDisplay();
    const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
    setenv("OMBRIX_PLUGIN_DIR", pProgramDir ? pProgramDir : "bin", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CLog::GetInstance()->SetLevel(1);

    platform::MessageLoop& loop = platform::MessageLoop::instance();
    loop.setUiThread();
    bool bDisconnected = false;
    int nLastPosition = 0, nWraps = 0;
    const platform::WindowHandle window =
        loop.createMessageOnlyWindow([&](auto, unsigned int nMessage, auto, std::intptr_t lParam) {
            if (nMessage == WM_PLAYER_DISCONNECT) bDisconnected = true;
            if (nMessage == WM_PLAYER_PLAY_TIME) {
                const int nPosition = static_cast<int>(lParam);
                if (nPosition + 2 < nLastPosition) ++nWraps;  // the course started over
                nLastPosition = nPosition;
            }
            return std::intptr_t{0};
        });
    testsupport::X11TestWindow pane(x.display(), 0, 0, 320, 240);

    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    std::unique_ptr<testsupport::MediaServerProcess> server;
    testsupport::TempDir course;
    if (bLive) {
        spec.seconds = 10.0;
        testsupport::MediaServerConfig config;
        config.webPort = 0;
        config.liveMedia = testsupport::makeClip(spec);
        config.flags = {"--rtp-drop", loss, "--seed", "3"};
        server = std::make_unique<testsupport::MediaServerProcess>(config);
    } else {
        // Three clips of 20 s: the course starts over once a minute.
        spec.width = 640;
        spec.height = 360;
        spec.seconds = 20.0;
        const std::string clip = testsupport::makeClip(spec);
        testsupport::makeCourse(course.path(), {{clip, 20}, {clip, 20}, {clip, 20}});
    }

    CManager* pManager = CManager::GetInstance();
    pManager->SetMainWnd(window);
    pManager->SetVideoHwnd(0, pane.id());
    CManagerTestAccess access(pManager);
    auto start = [&] {
        if (!bLive) return pManager->StartPlay(4, nullptr, nullptr, course.path().c_str(), 1, 0);
        return pManager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0);
    };
    if (!start()) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }

    std::printf("| minute | RSS kB | threads | fds | pictures | longest gap ms | longest UI round ms | %s |\n",
                bLive ? "re-logins" : "course restarts");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    std::string last;
    Clock::time_point lastPicture = Clock::now();
    for (int nMinute = 1; nMinute <= nMinutes; ++nMinute) {
        int nPictures = 0, nRelogins = 0;
        Clock::duration longestGap{}, longestRound{};
        nWraps = 0;
        const auto end = Clock::now() + std::chrono::minutes(1);
        while (Clock::now() < end) {
            const auto roundStart = Clock::now();
            loop.dispatchPending();
            if (bDisconnected) {
                // As the main window does: log in again once a second until it succeeds.
                bDisconnected = false;
                pManager->Release();
                while (!start()) std::this_thread::sleep_for(std::chrono::seconds(1));
                ++nRelogins;
            }
            int32_t iLen = 0, nWidth = 0, nHeight = 0;
            const uint8_t* pYuv = Omx_GetYUVData(access.Player(), &iLen, &nWidth, &nHeight);
            const auto now = Clock::now();
            longestRound = std::max(longestRound, now - roundStart);
            if (pYuv && iLen > 0) {
                std::string picture(reinterpret_cast<const char*>(pYuv), static_cast<std::size_t>(iLen));
                if (picture != last) {
                    ++nPictures;
                    lastPicture = now;
                }
                last = std::move(picture);
            }
            longestGap = std::max(longestGap, now - lastPicture);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("| %d | %ld | %ld | %d | %d | %ld | %ld | %d |\n", nMinute, StatusField("VmRSS"),
                    StatusField("Threads"), OpenDescriptors(), nPictures, Milliseconds(longestGap),
                    Milliseconds(longestRound), bLive ? nRelogins : nWraps);
        std::fflush(stdout);
    }
    pManager->Release();
    loop.unregisterWindow(window);
    CManager::ReleaseInstance();
    return 0;
}
