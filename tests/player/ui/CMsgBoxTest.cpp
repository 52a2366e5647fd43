// The message box: its layout and cuts, the result of each way it ends (real clicks), and
// a box cancelled through the list while it runs.
#include <cstring>
#include <functional>

#include "platform/messaging/MessageLoop.h"
#include "player/shell/CLog.h"
#include "player/ui/CMsgBox.h"
#include "player/ui/CMsgBoxList.h"
#include "tests/support/LogReader.h"
#include "tests/support/MsgBoxHelper.h"
#include "tests/support/ToolkitFixture.h"

class CMsgBoxTest : public ToolkitTest {
protected:
    void SetUp() override { CLog::GetInstance()->SetLevel(1); }

    // A click at the centre of a rectangle of the box (client coordinates, or window ones
    // for the caption), from a helper thread once the box shows, while Domodal runs here.
    static std::function<void()> ClickIn(CMsgBox& box, XcRect rect, bool caption) {
        return [&box, rect, caption] {
            const auto g = probe().geometry(XWnd_GetHWnd(box.GetWindow()));
            testsupport::clickAtScreen(g.x + (rect.left + rect.right) / 2 + (caption ? 0 : 2),
                                       g.y + (rect.top + rect.bottom) / 2 + (caption ? 0 : 35));
        };
    }
};

TEST_F(CMsgBoxTest, LaysOutOneOrTwoButtonsAndCutsLongTitlesAndTexts) {
    HWINDOW window = showWindow(0, 0, 600, 400);
    CMsgBox about(window, "关 于", "版  本: 1.0.0.10", 0, 0);
    EXPECT_EQ(about.GetOkRect().x, 100);
    EXPECT_EQ(about.GetOkRect().y, 120);
    EXPECT_EQ(about.GetCancelBtn(), nullptr);
    CMsgBox warning(window, "告 警", "确定退出程序！", 1, 1);
    EXPECT_EQ(warning.GetOkRect().x, 25);
    EXPECT_EQ(warning.GetCancelRect().x, 175);
    EXPECT_EQ(warning.GetCancelRect().cx, 100);
    EXPECT_STREQ(warning.GetTitle(), "告 警");

    const struct {
        const char* title;
        const char* expected;
    } titles[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKL..."},  // 20 bytes
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},       // 15 bytes fit
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL..."},      // 16 bytes do not
        {"a告警告警告", "a告警告..."},                // never half a character
    };
    for (const auto& c : titles) {
        CMsgBox box(window, c.title, "", 0, 0);
        EXPECT_STREQ(box.GetTitle(), c.expected) << c.title;
    }
    const std::string longText(130, 'x');
    CMsgBox box(window, "t", longText.c_str(), 0, 0);
    EXPECT_EQ(std::string(box.GetText()), std::string(124, 'x') + "...");
    EXPECT_TRUE(testsupport::logContains("CMsgBox::DrawAllEle, After Cancle"));
    EXPECT_TRUE(testsupport::logContains("Exit CMsgBox::SetSysBtnImage"));
}

struct EndCase {
    const char* name;
    int which;  // 0 OK, 1 Cancel, 2 the close button
    int expected;
};

class CMsgBoxEnds : public CMsgBoxTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CMsgBoxEnds, GivesTheResultOfTheButtonClicked) {
    HWINDOW window = showWindow(0, 0, 600, 400);
    CMsgBox box(window, "告 警", "确定退出程序！", 1, 1);
    XcRect rect{};
    const auto toRect = [](const UiRect& r) { return XcRect{r.x, r.y, r.x + r.cx, r.y + r.cy}; };
    if (GetParam().which == 0) rect = toRect(box.GetOkRect());
    if (GetParam().which == 1) rect = toRect(box.GetCancelRect());
    if (GetParam().which == 2) XEle_GetRect(XWnd_GetButtonClose(box.GetWindow()), &rect);
    testsupport::MsgBoxHelper clicker(probe(), XWnd_GetHWnd(window), ClickIn(box, rect, GetParam().which == 2));
    const int result = box.Domodal();
    clicker.Join();
    EXPECT_TRUE(clicker.ClosedByAction());
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(CMsgBoxList::GetInstance()->GetSize(), 0u);
    EXPECT_TRUE(testsupport::logContains("CMsgBox::Domodal, After Add MsgBox"));
}

INSTANTIATE_TEST_SUITE_P(Buttons, CMsgBoxEnds,
                         ::testing::Values(EndCase{"Ok", 0, XMB_OK}, EndCase{"Cancel", 1, XMB_CANCEL},
                                           EndCase{"CloseButton", 2, XMB_CANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CMsgBoxTest, CloseAndDelAllCancelsTheRunningBoxFromAWindowMessage) {
    HWINDOW window = showWindow(0, 0, 600, 400);
    // A hand-off reaching the main window while the box runs: the new request closes boxes.
    XWnd_RegisterMsgProc(window, [](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
        if (message == 74) CMsgBoxList::GetInstance()->CloseAndDelAll();
        return 0;
    });
    CMsgBox box(window, "告 警", "确定退出程序！", 1, 1);
    const auto handle = XWnd_GetHWnd(window);
    // Sent once the box runs.
    testsupport::MsgBoxHelper sender(probe(), handle, [handle] { platform::MessageLoop::instance().send(handle, 74, 0, 0); });
    EXPECT_EQ(box.Domodal(), XMB_CANCEL);
    sender.Join();
    EXPECT_TRUE(sender.ClosedByAction());
    box.Close();  // over already: nothing happens
    CMsgBoxList::GetInstance()->CloseAndDelAll();
    EXPECT_TRUE(testsupport::logContains("List Size Is 0, Exit CMsgBoxList::CloseAndDelAll"));
}
