// The statistics panel's window, its place over the pane and its refresh.
#include "player/ui/CStatsPanel.h"

#include <cstdio>

#include "platform/system/Clock.h"
#include "player/session/CManager.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CMainWindow.h"
#include "player/ui/StyledControls.h"

namespace {

// The panel is this wide. Its height follows from LINE_COUNT lines of LINE_HEIGHT plus the padding
// above and below: 8*20+12 = 172.
constexpr int PANEL_WIDTH = 230;
constexpr int LINE_HEIGHT = 20;
constexpr int PANEL_PADDING = 6;
// The panel's distance from the pane's corner.
constexpr int PANEL_MARGIN = 8;
constexpr XcColor PANEL_COLOR = 0x202020;
constexpr XcColor TEXT_COLOR = 0xDDDDDD;
constexpr unsigned int WM_TIMER = 275;
constexpr unsigned int REFRESH_TIMER = 1;
constexpr unsigned int REFRESH_MS = 1000;
// What a figure not counted here shows.
constexpr const char* NO_VALUE = "\u2014";

}  // namespace

void CStatsPanel::Toggle() {
    if (IsOpen()) {
        Close();
        return;
    }
    const XcRect rc = PanelRect();
    // Created at screen coordinates and given the main window's native handle, so it must be
    // placed by PanelRect rather than by the pane's own coordinates.
    m_hWindow = XWnd_CreateWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, L"",
                                  XWnd_GetHWnd(m_MainWindow.GetWindow()), 0);
    if (!m_hWindow) return;
    XWnd_SetBkColor(m_hWindow, PANEL_COLOR);
    for (int i = 0; i < LINE_COUNT; ++i) {
        m_hLines[i] = DrawStatic({PANEL_PADDING, PANEL_PADDING + i * LINE_HEIGHT, PANEL_WIDTH - 2 * PANEL_PADDING,
                                  LINE_HEIGHT},
                                 m_hWindow, "", XC_ALIGN_LEFT | XC_ALIGN_VCENTER);
        XEle_SetTextColor(m_hLines[i], TEXT_COLOR);
    }
    // The first refresh after opening shows no rates, since the stored counts may belong to an
    // earlier opening.
    m_bHavePrevious = false;
    Refresh();
    // The handler captures this, so the window must be destroyed before the panel is, as the
    // destructor does through Close. Any other message returns 0, unhandled.
    XWnd_RegisterMsgProc(m_hWindow, [this](HWINDOW, unsigned int uMsg, std::uintptr_t wParam, std::intptr_t) {
        if (uMsg != WM_TIMER || wParam != REFRESH_TIMER) return 0;
        Refresh();
        Follow();
        return 1;
    });
    // Each second the timer refreshes the figures and moves the panel after the pane.
    XWnd_SetTimer(m_hWindow, REFRESH_TIMER, REFRESH_MS);
    XWnd_ShowWindow(m_hWindow, XC_SW_SHOW);
}

void CStatsPanel::Close() {
    if (!m_hWindow) return;
    platform::toolkit::destroyWindow(m_hWindow);
    m_hWindow = nullptr;
    // The line handles are cleared with the window, so GetLine gives null once the panel is
    // closed.
    for (HELE& hLine : m_hLines) hLine = nullptr;
}

void CStatsPanel::Follow() {
    if (!m_hWindow) return;
    const XcRect rcWanted = PanelRect();
    XcRect rcNow{};
    // Only the corner is compared, since the size never changes. When the rectangle cannot be
    // read, the panel is moved anyway.
    if (XWnd_GetWindowRect(m_hWindow, &rcNow) && rcNow.left == rcWanted.left && rcNow.top == rcWanted.top) return;
    XWnd_SetWindowRect(m_hWindow, &rcWanted);
}

XcRect CStatsPanel::PanelRect() const {
    // This is pane 0's corner plus the margin, turned into screen coordinates: a pane at (0, 40)
    // puts the panel at window point (8, 48).
    const UiRect& rcPane = m_MainWindow.GetVideoRect(0);
    const XcPoint corner =
        platform::toolkit::windowToScreen(m_MainWindow.GetWindow(), {rcPane.x + PANEL_MARGIN, rcPane.y + PANEL_MARGIN});
    return {corner.x, corner.y, corner.x + PANEL_WIDTH, corner.y + LINE_COUNT * LINE_HEIGHT + 2 * PANEL_PADDING};
}

void CStatsPanel::SetLine(int nIndex, const char* pLabel, const char* pValue) {
    char szLine[128];
    std::snprintf(szLine, sizeof(szLine), "%s: %s", pLabel, pValue);
    wchar_t szWide[128];
    // A line that does not convert to wide text shows empty. Callers pass indexes 0 to
    // LINE_COUNT-1.
    if (!NarrowToWide(szLine, szWide, 128)) szWide[0] = L'\0';
    XStatic_SetText(m_hLines[nIndex], szWide);
}

void CStatsPanel::Refresh() {
    if (!m_hWindow) return;
    OmxStats engine{};
    RtpCounts network;
    const bool bPlayer = CManager::GetInstance()->GetPlayStats(engine, network);
    const int nPlayType = m_MainWindow.GetPlayType();
    // A local course has no data channels.
    const bool bNetwork = bPlayer && nPlayType >= 1 && nPlayType <= 3;
    const std::uint32_t dwNow = platform::TickCount();
    // At least a millisecond: the rates below divide by it.
    const std::uint32_t dwElapsed = dwNow - m_dwPrevTick > 0 ? dwNow - m_dwPrevTick : 1;
    // Counts that went down belong to a new session: no rate until the next refresh.
    const bool bRates = bPlayer && m_bHavePrevious && engine.picturesShown >= m_nPrevShown &&
                        network.nBytes >= m_nPrevBytes;

    char szValue[64];
    // Every call writes the same buffer. SetLine copies each result before the next call, so one
    // buffer serves all lines.
    auto value = [&szValue](bool bKnown, const char* pFormat, auto... args) -> const char* {
        if (!bKnown) return NO_VALUE;
        std::snprintf(szValue, sizeof(szValue), pFormat, args...);
        return szValue;
    };
    SetLine(0, "画面尺寸", value(bPlayer && engine.width > 0, "%d x %d", engine.width, engine.height));
    SetLine(1, "帧率",
            value(bRates, "%.1f 帧/秒", (engine.picturesShown - m_nPrevShown) * 1000.0 / dwElapsed));
    SetLine(2, "显示/丢弃", value(bPlayer, "%u / %u", engine.picturesShown, engine.picturesDropped));
    SetLine(3, "引擎队列", value(bPlayer, "%d 帧", engine.queuedFrames));
    SetLine(4, "收到/丢失包", value(bNetwork, "%u / %u", network.nPackets, network.nLost));
    SetLine(5, "损坏帧", value(bNetwork, "%u", network.nBroken));
    // Bytes per millisecond times eight are kilobits per second.
    SetLine(6, "接收码率",
            value(bNetwork && bRates, "%.0f kbit/s", (network.nBytes - m_nPrevBytes) * 8.0 / dwElapsed));
    SetLine(7, "距上一画面", value(bPlayer && engine.msSinceLastPicture >= 0, "%d 毫秒", engine.msSinceLastPicture));

    // After a failed read there are no previous counts, so the next refresh shows no rates either.
    m_bHavePrevious = bPlayer;
    m_dwPrevTick = dwNow;
    m_nPrevShown = engine.picturesShown;
    m_nPrevBytes = network.nBytes;
}
