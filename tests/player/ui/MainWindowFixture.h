// The main window in the test program itself, once per program: on a private X server, in a
// network namespace of the program's own (the session's UDP channels bind fixed ports, and
// the title socket of the hand-offs is per namespace), with the images and config.ini of the
// program folder, the engine's real plug-ins, SDL's dummy audio driver and a state folder of
// its own (where local courses are left). Each test starts idle: no login runs, no session,
// play state 0.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "platform/messaging/TitleSocket.h"
#include "platform/system/TextConversion.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/StartUp.h"
#include "player/ui/CCoverWind.h"
#include "player/ui/CMainWindow.h"
#include "tests/support/CMainWindowTestAccess.h"
#include "tests/support/LogReader.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolkitFixture.h"

class MainWindowFixture : public ToolkitTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(testsupport::enterPrivateNetwork(), "");
        const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
        setenv("OMBRIX_PLUGIN_DIR", pProgramDir ? pProgramDir : "", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        s_pStateDir = std::make_unique<testsupport::TempDir>();
        setenv("XDG_STATE_HOME", s_pStateDir->path().c_str(), 1);
        ToolkitTest::SetUpTestSuite();
        // The images and config.ini of the program folder, as the player finds them.
        ASSERT_EQ(chdir(pProgramDir), 0);
        s_pWindow = CMainWindow::GetInstance();
        s_pWindow->SetTickSource([] { return s_dwTick.load(); });
        s_pWindow->CreateMainWindow();
        ASSERT_TRUE(waitFor([] { return probe().viewable(XWnd_GetHWnd(s_pWindow->GetWindow())); }));
        pump(300);
    }
    static void TearDownTestSuite() {
        CMainWindow::ReleaseInstance();
        pump(50);
        s_pStateDir.reset();
    }
    void SetUp() override {
        CLog::GetInstance()->SetLevel(1);
        CLog::Print(CLog::GetInstance(), 1, "---- %s", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Idle();
    }
    void TearDown() override {
        Idle();
        ToolkitTest::TearDown();
    }

    // No login, no session, play state 0, and what they left for the window done (a lost
    // session's report handled meanwhile starts a re-login, which is stopped again).
    static void Idle() {
        CMainWindowTestAccess::StopLogins(s_pWindow);
        CManager::GetInstance()->Release();
        pump(50);
        CMainWindowTestAccess::StopLogins(s_pWindow);
        CManager::GetInstance()->Release();
        CMainWindowTestAccess::SetPlayState(s_pWindow, 0);
    }

    static platform::WindowHandle MainHandle() { return XWnd_GetHWnd(s_pWindow->GetWindow()); }

    // Hands a request over as a later start does, through the title socket, from a helper
    // thread while the loop turns here.
    static platform::CopyDataResult HandOff(const PlayRequest& request) {
        const HandOffRecord record = BuildHandOffRecord(request);
        auto sent = std::async(std::launch::async, [&record] {
            return platform::sendCopyData(PLAYER_WINDOW_TITLE, HANDOFF_RECORD_TAG,
                                          std::as_bytes(std::span(record.data(), record.size())), std::chrono::seconds(10));
        });
        waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return sent.get();
    }

    static PlayRequest Request(int nPlayType, const std::string& addr, const char* pConfID, const char* pFileName,
                               int nUniType) {
        PlayRequest request{};
        request.PlayType = nPlayType;
        std::snprintf(request.Addr, sizeof(request.Addr), "%s", addr.c_str());
        std::snprintf(request.ConfID, sizeof(request.ConfID), "%s", pConfID);
        std::snprintf(request.FileName, sizeof(request.FileName), "%s", pFileName);
        request.UniType = nUniType;
        return request;
    }

    // An element's text as UTF-8.
    static std::string TextOf(HELE hEle) { return platform::wideToUtf8(platform::toolkit::elementText(hEle)); }

    // Turns the loop until the log since `mark` holds `text` (at most `limit`).
    static bool WaitForLog(const testsupport::LogMark& mark, const std::string& text,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return platform::toolkit::runUntil(
            [&] { return testsupport::logTextSince(mark).find(text) != std::string::npos; }, limit);
    }

    // How often `what` occurs in `text`.
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Turns the loop until every cover opened since `mark` has closed again (a cover is modal:
    // it takes the clicks meant for the window while it is open).
    static bool WaitForCoversGone(const testsupport::LogMark& mark) {
        return platform::toolkit::runUntil(
            [&] {
                const std::string log = testsupport::logTextSince(mark);
                return CCoverWind::GetInstance()->GetOpenCount() == 0 &&
                       Count(log, "Exit CCoverWind::CreateWinow") == Count(log, "Enter CCoverWind::CreateWinow");
            },
            std::chrono::seconds(20));
    }

    // Clicks the middle of an element of the main window's client area.
    static void ClickElement(HELE hEle) {
        XcRect rc{};
        XEle_GetRect(hEle, &rc);
        clickAt(screenPoint(s_pWindow->GetWindow(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        pump(200);
    }

    // Presses keys (xdotool's names) on the main window, given the focus first.
    static void Press(const std::string& keys) {
        ASSERT_TRUE(testsupport::xdotool("windowfocus --sync " + std::to_string(MainHandle())));
        ASSERT_TRUE(testsupport::xdotool("key " + keys));
        pump(300);
    }

    static inline CMainWindow* s_pWindow = nullptr;
    static inline std::unique_ptr<testsupport::TempDir> s_pStateDir;
    static inline std::atomic<std::uint32_t> s_dwTick{1000000};
};
