// The program entry: the log, the command text, the hand-off to a running instance or the
// single-instance test, the working directory; then this instance takes the hand-offs of later
// starts until SIGTERM or SIGINT, and the log is released last.
#include "platform/messaging/CopyData.h"
#include "platform/messaging/MessageLoop.h"
#include "platform/messaging/TitleListener.h"
#include "platform/system/TextConversion.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/StartUp.h"
#include "player/shell/TextHelpers.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

PlayRequest g_Request;
bool g_bRequestPending = false;

// The command text: the arguments joined by single blanks.
std::string JoinArguments(int argc, char** argv) {
    std::string szText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) szText += ' ';
        szText += argv[i];
    }
    return szText;
}

std::intptr_t OnHandOff(platform::WindowHandle, unsigned int uMsg, std::uintptr_t, std::intptr_t lParam) {
    if (uMsg != WM_COPYDATA) return 0;
    CLog::Print(CLog::GetInstance(), 1, "Get WM_COPYDATA Msg");
    const auto* pCopy = reinterpret_cast<const platform::CopyData*>(lParam);
    PlayRequest request;
    if (!ParseHandOffRecord(pCopy->lpData, pCopy->cbData, &request)) return 0;
    g_Request = request;
    g_bRequestPending = true;
    return 1;
}

// Runs the UI thread's message loop for a window that takes hand-offs under the player's
// title, until SIGTERM or SIGINT. The signals are blocked before the listener's thread starts,
// so only the signal descriptor sees them.
void ServeUntilStopped() {
    CLog* pLog = CLog::GetInstance();
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int iStopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (iStopFd < 0) {
        CLog::Print(pLog, 1, "ServeUntilStopped, signalfd failed, errno %d", errno);
        return;
    }

    auto& loop = platform::MessageLoop::instance();
    loop.setUiThread();
    const platform::WindowHandle hWnd = loop.createMessageOnlyWindow(OnHandOff);
    {
        platform::TitleListener listener(PLAYER_WINDOW_TITLE, hWnd, [](const std::string& szWhy) {
            CLog::Print(CLog::GetInstance(), 1, "Listen %s, %s", PLAYER_WINDOW_TITLE, szWhy.c_str());
        });
        pollfd waiters[2] = {{loop.wakeDescriptor(), POLLIN, 0}, {iStopFd, POLLIN, 0}};
        for (;;) {
            if (poll(waiters, 2, -1) < 0) {
                if (errno == EINTR) continue;
                CLog::Print(pLog, 1, "ServeUntilStopped, poll failed, errno %d", errno);
                break;
            }
            if (waiters[1].revents) break;
            loop.dispatchPending();
        }
    }
    loop.unregisterWindow(hWnd);
    close(iStopFd);
}

}  // namespace

int main(int argc, char** argv) {
    CLog* pLog = CLog::GetInstance();
    pLog->SetLevel(1);
    CLog::Print(pLog, 1, "Start Corvisto");

    const std::string szCmdLine = JoinArguments(argc, argv);
    if (!szCmdLine.empty()) {
        // Through wide text and back, as the command line arrives on the original platform:
        // bytes that are not UTF-8 become U+FFFD, and a text that needs more than 259 bytes
        // leaves the buffer empty (an empty local play).
        char szCmd[260] = {0};
        WideToNarrow(platform::utf8ToWide(szCmdLine).c_str(), szCmd, 259);
        if (ProcessCmd(szCmd[0] == '"' ? szCmd + 1 : szCmd, &g_Request)) {
            CLog::Print(pLog, 1, "Exit Main, ProcessCmd Return False");
            CLog::ReleaseInstance();
            return 1;
        }
        g_bRequestPending = true;
    }

    if (IsRunning()) {
        CLog::Print(pLog, 1, "Exit Main, IsRunning Return False");
        CLog::ReleaseInstance();
        return 0;
    }
    SetWorkDirToExeDir();

    ServeUntilStopped();

    CLog::Print(pLog, 1, "Stop Corvisto");
    CLog::ReleaseInstance();
    return 1;
}
