// The program entry: --help and --version answered alone; the log, the command text (a link
// decoded), the hand-off to a running instance or the
// single-instance test, the working directory; then the toolkit, the main window with the
// request of the command, the UI loop until the window closes (or SIGTERM or SIGINT), the
// main window's teardown, and the log released last.
#include "platform/system/TextConversion.h"
#include "platform/toolkit/Toolkit.h"
#include "player/shell/CLog.h"
#include "player/shell/CommandLink.h"
#include "player/shell/ProgramInfo.h"
#include "player/shell/StartUp.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CMainWindow.h"
#include "player/ui/CMsgBoxList.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

PlayRequest g_Request;
bool g_bRequestPending = false;

// The command text: the arguments joined by single blanks, a link in the first one decoded.
// A link that does not decode makes the whole text empty.
std::string JoinArguments(int argc, char** argv) {
    std::string szText;
    for (int i = 1; i < argc; ++i) {
        std::string szArg = argv[i];
        if (i == 1 && DecodeCmdLink(argv[i], szArg) < 0) return std::string();
        if (i > 1) szText += ' ';
        szText += szArg;
    }
    return szText;
}

// SIGTERM and SIGINT end the player as its close does after the confirmation: open message
// boxes are cancelled and the main window closes, which ends the UI loop.
void EndOnSignal(int iSignal) {
    platform::toolkit::onSignal(iSignal, [iSignal] {
        CLog::Print(CLog::GetInstance(), 1, "Get signal %d, closing", iSignal);
        CMsgBoxList::GetInstance()->CloseAndDelAll();
        platform::toolkit::destroyWindow(CMainWindow::GetInstance()->GetWindow());
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Asked about itself, the program answers and ends: no log, no running player is touched.
    if (argc > 1 && PrintProgramInfo(argv[1], stdout)) return std::fflush(stdout) == 0 ? 0 : 1;

    CLog* pLog = CLog::GetInstance();
    pLog->SetLevel(1);
    CLog::Print(pLog, 1, "Start Corvisto");

    const std::string szCmdLine = JoinArguments(argc, argv);
    char szCmd[260] = {0};
    if (!szCmdLine.empty()) {
        // Through wide text and back, as the command line arrives on the original platform:
        // bytes that are not UTF-8 become U+FFFD, and a text that needs more than 259 bytes
        // leaves the buffer empty (an empty local play).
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

    if (!XInitXCGUI(0)) {
        // Without a screen there is nothing to play on: say so where the starter sees it.
        const char* pDisplay = std::getenv("DISPLAY");
        std::fprintf(stderr, "corvisto: cannot open the X display \"%s\"; start the player on a desktop or set DISPLAY\n",
                     pDisplay ? pDisplay : "");
        CLog::Print(pLog, 1, "Exit Main, XInitXCGUI failed");
        CLog::ReleaseInstance();
        return 1;
    }
    EndOnSignal(SIGTERM);
    EndOnSignal(SIGINT);

    CMainWindow* pMainWindow = CMainWindow::GetInstance();
    pMainWindow->SetInstance(nullptr);
    pMainWindow->CreateMainWindow();

    if (g_bRequestPending) {
        if (g_Request.PlayType == 4) {
            CLog::Print(pLog, 1, "StartLocalPlay, FilePath is %s", szCmd);
            pMainWindow->StartLocalPlay(szCmd);
        } else {
            pMainWindow->Start(g_Request.PlayType, g_Request.Addr, g_Request.ConfID, g_Request.FileName,
                               g_Request.UniType);
        }
    }

    XRunXCGUI();

    CMainWindow::ReleaseInstance();

    CLog::Print(pLog, 1, "Stop Corvisto");
    CLog::ReleaseInstance();
    return 1;
}
