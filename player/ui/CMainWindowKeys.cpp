// The main window's keys (play and pause, seeking, volume, mute, full screen, speed, snapshot,
// statistics) and the short notices of the play information.
#include "player/ui/CMainWindow.h"

#include <algorithm>

#include "platform/system/TextConversion.h"

namespace {

// Virtual-key codes, as the toolkit gives them.
constexpr std::uintptr_t VK_SPACE = 32;
constexpr std::uintptr_t VK_LEFT = 37;
constexpr std::uintptr_t VK_UP = 38;
constexpr std::uintptr_t VK_RIGHT = 39;
constexpr std::uintptr_t VK_DOWN = 40;
constexpr std::uintptr_t VK_F = 'F';
constexpr std::uintptr_t VK_M = 'M';
constexpr std::uintptr_t VK_S = 'S';
constexpr std::uintptr_t VK_I = 'I';
// Keys without a virtual-key code of their own come as their characters.
constexpr std::uintptr_t KEY_SLOWER = '[';
constexpr std::uintptr_t KEY_FASTER = ']';
// Seconds a Left or Right seeks, volume steps of Up and Down.
constexpr int SEEK_STEP = 10;
constexpr int VOLUME_STEP = 5;
// The timer that ends a notice, and how long a notice shows.
constexpr unsigned int NOTICE_TIMER = 1;
constexpr unsigned int NOTICE_MS = 4000;

}  // namespace

int CMainWindow::OnKeyDown(std::uintptr_t nKey) {
    // A box or dialog over the window (or a cover) has the user's attention: keys wait.
    if (platform::toolkit::modalOpen()) return 0;
    switch (nKey) {
    case VK_SPACE:
        // As the play button, where it can be pressed (not in live sessions).
        if (platform::toolkit::elementEnabled(m_hPlayBtn)) OnEventPlayBtnClick();
        return 1;
    case VK_LEFT:
    case VK_RIGHT:
        SeekBy(nKey == VK_LEFT ? -SEEK_STEP : SEEK_STEP);
        return 1;
    case VK_UP:
    case VK_DOWN:
        StoreVolume(std::clamp(m_nVolume + (nKey == VK_UP ? VOLUME_STEP : -VOLUME_STEP), 0, 100));
        return 1;
    case VK_M:
        OnEventVolBtnClick();
        return 1;
    case VK_F:
        OnDBClickVideoWnd(m_hVideoWnd[0]);
        return 1;
    case VK_S:
        TakeSnapshot();
        return 1;
    case VK_I:
        ToggleStatsPanel();
        return 1;
    case KEY_SLOWER:
    case KEY_FASTER:
        StepSpeed(nKey == KEY_SLOWER ? -1 : 1);
        return 1;
    default:
        return 0;
    }
}

void CMainWindow::ShowNotice(const char* pNotice) {
    if (!pNotice) return;
    // A notice over a notice keeps what showed before the first.
    if (!m_bNotice) m_szInfoBeforeNotice = platform::wideToUtf8(platform::toolkit::elementText(m_hPlayInfo));
    m_bNotice = true;
    SetPlayInfo(pNotice);
    m_szNotice = platform::toolkit::elementText(m_hPlayInfo);
    XWnd_SetTimer(m_hWindow, NOTICE_TIMER, NOTICE_MS);
}

void CMainWindow::EndNotice() {
    XWnd_KillTimer(m_hWindow, NOTICE_TIMER);
    if (!m_bNotice) return;
    m_bNotice = false;
    // Something else took the play information meanwhile (a new request): it stays.
    if (platform::toolkit::elementText(m_hPlayInfo) == m_szNotice) SetPlayInfo(m_szInfoBeforeNotice.c_str());
}
