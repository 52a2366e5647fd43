// A live session against the media server simulator for a chosen number of minutes, with a
// chosen share of RTP packets lost. Once a minute it prints the process's resident memory,
// thread count and open descriptors, how many pictures changed in that minute, and the
// re-logins a lost connection needed; the figures must stay flat over the run.
//
// Run from the build folder:
//   CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin bench-bin/corvisto_soak [MINUTES] [LOSS%]
// (defaults: 30 minutes, 1 % loss).
#include "engine/Ombrix.h"
#include "platform/messaging/MessageLoop.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/XvfbServer.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

}  // namespace

int main(int argc, char** argv) {
    const int nMinutes = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string loss = argc > 2 ? argv[2] : "1";
    if (nMinutes <= 0) {
        std::fprintf(stderr, "usage: %s [MINUTES] [LOSS%%]\n", argv[0]);
        return 2;
    }
    if (!testsupport::enterPrivateNetwork()) {
        std::fprintf(stderr, "no private network namespace here\n");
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
    const platform::WindowHandle window =
        loop.createMessageOnlyWindow([&](auto, unsigned int nMessage, auto, auto) {
            if (nMessage == WM_PLAYER_DISCONNECT) bDisconnected = true;
            return std::intptr_t{0};
        });
    testsupport::X11TestWindow pane(x.display(), 0, 0, 320, 240);

    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    spec.seconds = 10.0;
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.liveMedia = testsupport::makeClip(spec);
    config.flags = {"--rtp-drop", loss, "--seed", "3"};
    testsupport::MediaServerProcess server(config);

    CManager* pManager = CManager::GetInstance();
    pManager->SetMainWnd(window);
    pManager->SetVideoHwnd(0, pane.id());
    CManagerTestAccess access(pManager);
    auto start = [&] { return pManager->StartPlay(1, server.address().c_str(), "conf", nullptr, 1, 0); };
    if (!start()) {
        std::fprintf(stderr, "the live session did not start\n");
        return 1;
    }

    std::printf("minute  rss_kB  threads  fds  pictures  relogins\n");
    std::string last;
    for (int nMinute = 1; nMinute <= nMinutes; ++nMinute) {
        int nPictures = 0, nRelogins = 0;
        const auto end = Clock::now() + std::chrono::minutes(1);
        while (Clock::now() < end) {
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
            if (pYuv && iLen > 0) {
                std::string now(reinterpret_cast<const char*>(pYuv), static_cast<std::size_t>(iLen));
                if (now != last) ++nPictures;
                last = std::move(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("%6d  %6ld  %7ld  %3d  %8d  %8d\n", nMinute, StatusField("VmRSS"), StatusField("Threads"),
                    OpenDescriptors(), nPictures, nRelogins);
        std::fflush(stdout);
    }
    pManager->Release();
    loop.unregisterWindow(window);
    CManager::ReleaseInstance();
    return 0;
}
