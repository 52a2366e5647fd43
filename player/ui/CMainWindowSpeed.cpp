// The play bar's speed control: a small button (and the keys [ and ]) that steps a local
// course through six speeds, its sound keeping its pitch. Live and on-demand playback is paced
// by the server: there the control stays at the normal speed, disabled.
#include "player/ui/CMainWindow.h"

#include <algorithm>

#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/StyledControls.h"

namespace {

struct Speed {
    int nPercent;
    const char* pText;
};

constexpr Speed SPEEDS[] = {{50, "0.5倍"}, {75, "0.75倍"}, {100, "1.0倍"}, {125, "1.25倍"}, {150, "1.5倍"}, {200, "2.0倍"}};
constexpr int SPEED_COUNT = static_cast<int>(sizeof(SPEEDS) / sizeof(SPEEDS[0]));
constexpr int NORMAL_SPEED = 2;

}  // namespace

void CMainWindow::CreateSpeedBtn() {
    m_hSpeedBtn = DrawBtn(m_rcSpeedBtn, m_hWindow, SPEEDS[NORMAL_SPEED].pText);
    XEle_SetUserData(m_hSpeedBtn, this);
    XEle_RegisterEvent(m_hSpeedBtn, XE_BNCLICK, [](HELE hEle, HELE, int) {
        return static_cast<CMainWindow*>(XEle_GetUserData(hEle))->OnEventSpeedBtnClick();
    });
    XEle_EnableEle(m_hSpeedBtn, false);
}

int CMainWindow::OnEventSpeedBtnClick() {
    CFuncTracer tracer("CMainWindow::OnEventSpeedBtnClick", 1);
    if (m_nPlayType != 4) return 0;
    // Past the fastest the click starts again at the slowest.
    SetSpeedIndex((m_nSpeedIndex + 1) % SPEED_COUNT);
    return 1;
}

void CMainWindow::StepSpeed(int nStep) {
    if (m_nPlayType != 4) return;
    SetSpeedIndex(std::clamp(m_nSpeedIndex + nStep, 0, SPEED_COUNT - 1));
}

void CMainWindow::ResetSpeed(int nPlayType) {
    SetSpeedIndex(NORMAL_SPEED);
    XEle_EnableEle(m_hSpeedBtn, nPlayType == 4);
}

void CMainWindow::SetSpeedIndex(int nIndex) {
    m_nSpeedIndex = nIndex;
    wchar_t szText[32];
    if (!NarrowToWide(SPEEDS[nIndex].pText, szText, 32)) szText[0] = L'\0';
    XStatic_SetText(m_hSpeedBtn, szText);
    XEle_RedrawEle(m_hSpeedBtn, true);
    CManager::GetInstance()->SetSpeed(SPEEDS[nIndex].nPercent);
}
