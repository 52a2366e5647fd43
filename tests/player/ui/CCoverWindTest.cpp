// The cover: shown over the main window while it is open, each cover closed by the thread
// that opened it, and the seek cover swallowing clicks while it is open. The covers' loops
// run nested on this (the UI) thread, so each scenario runs and checks on a thread of its
// own while this one turns the loop.
#include <atomic>
#include <functional>
#include <thread>

#include "player/shell/CLog.h"
#include "player/ui/CCoverWind.h"
#include "tests/support/LogReader.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testsupport::colourNear;
using testsupport::waitUntil;

class CCoverWindTest : public ToolkitTest {
protected:
    void SetUp() override {
        CLog::GetInstance()->SetLevel(1);
        CLog::Print(CLog::GetInstance(), 1, "%s", "cover test begins");  // opens today's file
        m_nLogStart = testsupport::currentLogText().size();
    }
    void TearDown() override {
        // As the player's teardown does: every cover's thread has ended before the program does.
        EXPECT_TRUE(CCoverWind::GetInstance()->EndThreads(10s));
        ToolkitTest::TearDown();
    }

    std::size_t m_nLogStart = 0;

    static void RunScenario(const std::function<void()>& body) {
        std::atomic<bool> done{false};
        std::thread scenario([&] {
            body();
            done = true;
        });
        EXPECT_TRUE(platform::toolkit::runUntil([&] { return done.load(); }, 60s));
        scenario.join();
    }

    // Entries written since the test began (the log file is shared by earlier runs and by
    // test programs running beside this one, hence "at least").
    std::size_t CountInLog(const std::string& line) {
        const std::string log = testsupport::currentLogText().substr(m_nLogStart);
        std::size_t count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }
};

TEST_F(CCoverWindTest, LoginCoverShowsItsTextUntilItsThreadClosesIt) {
    HWINDOW window = showWindow(0, 0, 1024, 768);
    XWnd_SetBkColor(window, 0x000000);
    pump(200);
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetParentWnd(window);
    const UiRect text = pCover->GetTextRect();
    EXPECT_EQ(text.x, 1024 / 2 - 100);
    EXPECT_EQ(pCover->GetPicRect().x, text.x + 130);
    const auto screenPixel = [&] { return probe().capture().at(text.x + 5, text.y + 10); };
    EXPECT_TRUE(colourNear(screenPixel(), 0x000000, 8));

    RunScenario([&] {
        pCover->SetText("Loading...");
        pCover->Show(1, 150);
        // Opaque without a compositor: the text's white background shows.
        EXPECT_TRUE(waitUntil([&] { return !colourNear(screenPixel(), 0x000000, 8); }, 10s));
        EXPECT_EQ(pCover->GetOpenCount(), 1u);
        // Input over it, served by its loop, does not close it: only its thread does.
        ASSERT_TRUE(testsupport::clickAtScreen(text.x + 5, text.y + 10));
        EXPECT_EQ(pCover->GetOpenCount(), 1u);
        EXPECT_FALSE(colourNear(screenPixel(), 0x000000, 8));
        pCover->Show(0, 150);
        EXPECT_TRUE(waitUntil([&] { return colourNear(screenPixel(), 0x000000, 8); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return CountInLog("Exit CCoverWind::CreateWinow") >= 1; }, 10s))
            << CountInLog("Exit CCoverWind::CreateWinow");
    });
    EXPECT_EQ(pCover->GetOpenCount(), 0u);
}

TEST_F(CCoverWindTest, TwoCoversAtOnceEachEndWithTheirOwnClose) {
    HWINDOW window = showWindow(0, 0, 800, 600);
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetParentWnd(window);
    RunScenario([&] {
        pCover->Show(1, 150);  // the login cover, opened by this thread
        std::thread seek([] {
            int nMainWindow = 1;
            ShowCoverWindThread(&nMainWindow);
        });
        EXPECT_TRUE(waitUntil([&] { return pCover->GetOpenCount() == 2; }, 10s));
        seek.join();
        EXPECT_GE(CountInLog("Exit Func ShowCoverWindThread"), 1u);
        EXPECT_TRUE(waitUntil([&] { return CountInLog("Exit CCoverWind::CreateWinow") >= 1; }, 10s));
        EXPECT_EQ(pCover->GetOpenCount(), 1u);  // the login cover stays
        pCover->Show(0, 150);
        EXPECT_TRUE(waitUntil([&] { return CountInLog("Exit CCoverWind::CreateWinow") >= 2; }, 10s));
    });
    EXPECT_EQ(pCover->GetOpenCount(), 0u);
}

// The seek cover (ShowCoverWindThread's: no text, opacity 50) takes the clicks while it is
// open; the test opens and closes it itself, so the click surely lands while it is there.
TEST_F(CCoverWindTest, SeekCoverSwallowsClicksWhileOpen) {
    HWINDOW window = showWindow(0, 0, 800, 600);
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetParentWnd(window);
    HELE button = XBtn_Create(100, 100, 100, 40, L"play", window);
    XEle_SetBkColor(button, 0x0000FF);
    HELE other = XBtn_Create(300, 100, 100, 40, L"other", window);
    std::atomic<int> clicks{0}, otherClicks{0};
    XEle_RegisterEvent(button, XE_BNCLICK, [&](HELE, HELE, int) {
        ++clicks;
        return 0;
    });
    XEle_RegisterEvent(other, XE_BNCLICK, [&](HELE, HELE, int) {
        ++otherClicks;
        return 0;
    });
    const XcPoint at = screenPoint(window, 150, 120);
    pointerTo(at);
    const unsigned long uncovered = probe().topLevelUnderPointer();
    RunScenario([&] {
        pCover->SetText("");
        pCover->Show(1, 50);
        EXPECT_TRUE(waitUntil([&] { return probe().topLevelUnderPointer() != uncovered; }, 10s));
        // xdotool ends once the X server has taken the click: it went to the cover.
        ASSERT_TRUE(testsupport::xdotool("click 1"));
        EXPECT_NE(probe().topLevelUnderPointer(), uncovered);
        // Input-only: the button still shows under it.
        const auto pixel = probe().capture().at(at.x, at.y);
        EXPECT_TRUE((pixel >> 16) > 0x80 && (pixel & 0xFFFF) < 0x4040) << std::hex << pixel;
        pCover->Show(0, 150);
        EXPECT_TRUE(waitUntil([&] { return probe().topLevelUnderPointer() == uncovered; }, 10s));
    });
    EXPECT_EQ(pCover->GetOpenCount(), 0u);
    // A click on the other button comes after the one the cover took: once it is seen, the
    // taken one would have been too. Then the button itself takes clicks again.
    clickAt(screenPoint(window, 350, 120));
    EXPECT_TRUE(waitFor([&] { return otherClicks == 1; }));
    EXPECT_EQ(clicks, 0);
    clickAt(at);
    EXPECT_TRUE(waitFor([&] { return clicks == 1; }));
}

// The player's teardown, within the second of a seek cover: it cuts the cover's second short
// and returns only once the cover's threads have ended, their last log lines written (the
// log is released right after it).
TEST_F(CCoverWindTest, EndThreadsEndsTheSeekCoverAndWaitsForItsThreads) {
    HWINDOW window = showWindow(0, 0, 800, 600);
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetParentWnd(window);
    int nMainWindow = 1;
    pCover->StartThread([&nMainWindow] { ShowCoverWindThread(&nMainWindow); });
    ASSERT_TRUE(platform::toolkit::runUntil([&] { return pCover->GetOpenCount() == 1; }, 10s));
    EXPECT_TRUE(pCover->EndThreads(30s));
    EXPECT_EQ(CountInLog("Exit Func ShowCoverWindThread"), 1u);
    EXPECT_EQ(CountInLog("Exit CCoverWind::CreateWinow"), 1u);
    EXPECT_EQ(pCover->GetOpenCount(), 0u);
    // A cover afterwards opens and closes as before.
    RunScenario([&] {
        pCover->Show(1, 150);
        EXPECT_TRUE(waitUntil([&] { return pCover->GetOpenCount() == 1; }, 10s));
        pCover->Show(0, 150);
        EXPECT_TRUE(waitUntil([&] { return CountInLog("Exit CCoverWind::CreateWinow") == 2; }, 10s));
    });
}
