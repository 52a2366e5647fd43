// The UI thread's longest round (the longest time its loop did not turn) while the main
// window goes through a live session's hard moments against the media server simulator: a
// live start, the stop button, a server that drops the connection (the re-login), a
// server that falls silent (the loss noticed after its receive limit, then the re-login) and
// the window's close during a silent server's session. A tick source of high priority runs
// every 2 ms; the longest gap between two ticks is the longest round. A handler the loop runs
// (or the teardown after the loop) counts whole.
//
// Run from the build folder:
//   CORVISTO_PROGRAM_DIR=bin CORVISTO_TOOLS_DIR=tools-bin bench-bin/corvisto_window_rounds
#include "platform/toolkit/Toolkit.h"
#include "player/shell/CLog.h"
#include "player/ui/CMainWindow.h"
#include "tests/support/CMainWindowTestAccess.h"
#include "tests/support/LogReader.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/XvfbServer.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Clock::time_point g_LastTick;
Clock::duration g_Longest{};

gboolean Tick(gpointer) {
    const auto now = Clock::now();
    g_Longest = std::max(g_Longest, now - g_LastTick);
    g_LastTick = now;
    return G_SOURCE_CONTINUE;
}

void StartMeasuring() {
    g_LastTick = Clock::now();
    g_Longest = {};
}

// Ends a measurement: the gap since the last tick counts too.
long LongestMs() {
    Tick(nullptr);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(g_Longest).count());
}

// Turns the loop until the log holds `text` after `mark` (at most `limit`).
bool RunUntilLogged(const testsupport::LogMark& mark, const std::string& text, std::chrono::milliseconds limit = 30s) {
    return platform::toolkit::runUntil(
        [&] { return testsupport::logTextSince(mark).find(text) != std::string::npos; }, limit);
}

void Row(const char* pMoment, long nMs, bool bHappened) {
    std::printf("| %s | %ld |%s\n", pMoment, nMs, bHappened ? "" : " (did not come to its end)");
    std::fflush(stdout);
}

std::unique_ptr<testsupport::MediaServerProcess> Server(const std::string& clip, std::vector<std::string> flags = {}) {
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.liveMedia = clip;
    config.flags = std::move(flags);
    return std::make_unique<testsupport::MediaServerProcess>(config);
}

}  // namespace

int main() {
    if (const std::string failure = testsupport::enterPrivateNetwork(); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    testsupport::XvfbServer x;
    x.exportDisplay();
    const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
    const std::string programDir = pProgramDir ? pProgramDir : "bin";
    setenv("OMBRIX_PLUGIN_DIR", programDir.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    spec.width = 640;
    spec.height = 360;
    spec.seconds = 10.0;
    const std::string clip = testsupport::makeClip(spec);
    if (chdir(programDir.c_str()) != 0 || !XInitXCGUI(0)) {
        std::fprintf(stderr, "no program folder or no display\n");
        return 1;
    }
    CLog::GetInstance()->SetLevel(1);
    CMainWindow* pWindow = CMainWindow::GetInstance();
    pWindow->CreateMainWindow();
    g_timeout_add_full(G_PRIORITY_HIGH, 2, Tick, nullptr, nullptr);
    platform::toolkit::runUntil([] { return false; }, 500ms);

    std::printf("| moment | longest UI round ms |\n|---|---:|\n");

    auto server = Server(clip);
    StartMeasuring();
    auto mark = testsupport::logMark();
    pWindow->Start(1, server->address().c_str(), "conf", "", 1);
    bool bOk = RunUntilLogged(mark, "Exit Func LoginThread");
    platform::toolkit::runUntil([] { return false; }, 2s);  // the first pictures
    Row("live start: login behind the cover, first pictures", LongestMs(), bOk);

    StartMeasuring();
    mark = testsupport::logMark();
    CMainWindowTestAccess::ClickStop(pWindow);
    bOk = RunUntilLogged(mark, "Exit Func CManager::Release");
    Row("stop button on the live session, until its release ended", LongestMs(), bOk);

    // The server drops the connection three seconds after it took it: the loss is noticed at
    // once and the re-login takes the next connection.
    auto dropping = Server(clip, {"--close-after", "3"});
    pWindow->Start(1, dropping->address().c_str(), "conf", "", 1);
    mark = testsupport::logMark();
    RunUntilLogged(mark, "Exit Func LoginThread");
    StartMeasuring();
    bOk = RunUntilLogged(mark, "Enter Func CMainWindow::ReLoginServer") &&
          RunUntilLogged(mark, "Exit Func CMainWindow::ReLoginServer");
    Row("connection dropped by the server: the loss, the re-login", LongestMs(), bOk);

    auto silent = Server(clip, {"--silent-after", "2"});
    pWindow->Start(1, silent->address().c_str(), "conf", "", 1);
    mark = testsupport::logMark();
    RunUntilLogged(mark, "Exit Func LoginThread");
    StartMeasuring();
    bOk = RunUntilLogged(mark, "Enter Func CMainWindow::ReLoginServer") &&
          RunUntilLogged(mark, "Exit Func CMainWindow::ReLoginServer");
    Row("silent server: the loss noticed after the receive limit, the re-login", LongestMs(), bOk);

    // The close during the silent session: the window goes, then the teardown runs.
    silent->waitForRequest("control", {{"code", "34101"}, {"answered", "0"}}, 10s);
    StartMeasuring();
    platform::toolkit::destroyWindow(pWindow->GetWindow());
    platform::toolkit::runUntil([] { return false; }, 50ms);
    CMainWindow::ReleaseInstance();
    Row("close during the silent server's session (teardown)", LongestMs(), true);
    return 0;
}
