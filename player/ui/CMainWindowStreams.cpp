// The main window's stream table and the placing of the video pane: a stream appearing or
// going away, the layout read for it, and the pane's rectangle.
#include "player/ui/CMainWindow.h"

#include "platform/system/Profile.h"
#include "player/shell/CAutoLock.h"
#include "player/shell/CLog.h"
#include "player/ui/LayoutProfile.h"

#include <utility>

// Records a stream added (bAdd nonzero) or removed in pane nIndex, keeps the table sorted by
// stream id, then reads the layout and re-places the panes; both values at -1 only log.
void CMainWindow::OnStreamChangle(int bAdd, int nStreamId, int nIndex) {
    CLog::Print(m_pLog, 1, "Enter CMainWindow::OnStreamChangle");
    CLog::Print(m_pLog, 1, bAdd ? "add Stream nIndex is %d, nStream is %d" : "Dec Stream nIndex is %d, nStream is %d",
                nIndex, nStreamId);
    if (nIndex == -1 && nStreamId == -1) {
        CLog::Print(m_pLog, 1, "Exit CMainWindow::OnStreamChangle");
        return;
    }
    CAutoLock lock(m_StreamLock);

    // The table has one slot per pane. The resets of a new request do not take the lock, so a
    // change may arrive that no longer fits the table: it is ignored, never written outside it.
    if (nIndex < 0 || nIndex >= MAX_VIDEO_WND) {
        CLog::Print(m_pLog, 1, "CMainWindow::OnStreamChangle, nIndex %d out of range, ignored", nIndex);
        return;
    }
    // An add appends pane and id at position m_nStreamCount; a full table drops it with nothing
    // changed.
    if (bAdd) {
        if (m_nStreamCount >= MAX_VIDEO_WND) {
            CLog::Print(m_pLog, 1, "CMainWindow::OnStreamChangle, stream table full, add ignored");
            return;
        }
        m_nStreamOrder[m_nStreamCount] = nIndex;
        m_nStreamIds[m_nStreamCount] = nStreamId;
        ++m_nStreamCount;
        m_bPresent[nIndex] = 1;
    } else {
        if (m_nStreamCount <= 0) {
            CLog::Print(m_pLog, 1, "CMainWindow::OnStreamChangle, stream table empty, remove ignored");
            return;
        }
        // A removal shifts the entries after the first one naming that pane one place left and
        // refills the last slot with -1, so the filled part stays contiguous.
        --m_nStreamCount;
        m_bPresent[nIndex] = 0;
        for (int i = 0; i < MAX_VIDEO_WND; ++i) {
            if (m_nStreamOrder[i] != nIndex) continue;
            for (int j = i; j + 1 < MAX_VIDEO_WND; ++j) {
                m_nStreamOrder[j] = m_nStreamOrder[j + 1];
                m_nStreamIds[j] = m_nStreamIds[j + 1];
            }
            m_nStreamOrder[MAX_VIDEO_WND - 1] = -1;
            m_nStreamIds[MAX_VIDEO_WND - 1] = -1;
            break;
        }
    }
    // Insertion-sorts the filled slots (up to the first id of -1) by ascending id, each pane index
    // moving with its id: ids {7, 3} with panes {0, 1} become {3, 7} with {1, 0}.
    int nFilled = 0;
    while (nFilled < MAX_VIDEO_WND && m_nStreamIds[nFilled] != -1) ++nFilled;
    for (int i = 1; i < nFilled; ++i)
        for (int j = i; j > 0 && m_nStreamIds[j - 1] > m_nStreamIds[j]; --j) {
            std::swap(m_nStreamIds[j - 1], m_nStreamIds[j]);
            std::swap(m_nStreamOrder[j - 1], m_nStreamOrder[j]);
        }

    // Uni type 2 skips the layout and goes straight to placing; otherwise the section is
    // MergeStyle for uni type 4, SourceStyle for uni type 1 or play type 3 or 4, and is left empty
    // in any other case.
    if (m_nUniType != 2) {
        std::string szSection;
        if (m_nUniType == 4)
            szSection = ProfileSection("MergeStyle%d", m_nStreamCount);
        else if (m_nUniType == 1 || m_nPlayType == 3 || m_nPlayType == 4)
            szSection = ProfileSection("SourceStyle%d", m_nStreamCount);
        const int nCount = ReadLayoutCount(szSection);
        // A layout count of zero returns here, leaving panes and pictures as they were.
        if (nCount == 0) return;
        if (m_nPlayType == 1) {
            for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) {
                // Only the last nCount pictures show; with uni type 1 the first of them gets the
                // selected border.
                if (i < LAYOUT_PIC_COUNT - nCount) {
                    XEle_ShowEle(m_hLayoutPic[i], false);
                } else {
                    if (m_nUniType == 1)
                        XEle_SetBorderColor(m_hLayoutPic[i],
                                            i == LAYOUT_PIC_COUNT - nCount ? LAYOUT_SELECTED_COLOR : LAYOUT_NORMAL_COLOR);
                    XEle_ShowEle(m_hLayoutPic[i], true);
                }
                XEle_RedrawEle(m_hLayoutPic[i]);
            }
        }
        m_nCurLayout = platform::profileInt("./config.ini", szSection, "Index1", 0);
        // With no stream left the layout is read but nothing is placed.
        if (m_nStreamCount == 0) return;
        CalcVideoRect(m_nStreamCount, m_nCurLayout);
    }

    for (HWINDOW hWnd : m_hVideoWnd) XWnd_ShowWindow(hWnd, XC_SW_HIDE);
    ShowLayoutPics();
    CLog::Print(m_pLog, 1, "CMainWindow::OnStreamChangle ReDrawAllVideo(%d)", m_nCurLayout);
    PlacePanes();
    CLog::Print(m_pLog, 1, "Exit CMainWindow::OnStreamChangle");
}

// Only a count of 1 gets a rectangle, and the layout argument is unused: a 1920x1080 screen with a
// 30-pixel caption gives {5, 30, 1910, 1005}, a 5-pixel margin each side and 45 pixels left below.
// Other counts return 0 and keep m_rcVideo.
int CMainWindow::CalcVideoRect(int nCount, int) {
    if (nCount != 1) return 0;
    const int C = XWnd_GetCaptionHeight(m_hWindow);
    m_rcVideo[0] = {5, C, m_nScreenWidth - 10, m_nScreenHeight - C - 45};
    return 1;
}

// Layouts outside 1 to 15 return 0 with m_nCurLayout unchanged, which sends PlacePanes to its
// fallback.
int CMainWindow::ApplyLayout(int nLayout) {
    if (nLayout < 1 || nLayout > 15) return 0;
    m_nCurLayout = nLayout;
    const std::string szSection = ProfileSection("layout%d", nLayout);
    // Any nonzero count is cut to 1 in the member itself, so at most one pane is placed; an ID
    // value below 0 in the section (0 when absent) leaves it unplaced.
    if (m_nStreamCount != 0) m_nStreamCount = 1;
    int nIdValue[MAX_VIDEO_WND] = {};
    for (int i = 0; i < m_nStreamCount; ++i)
        nIdValue[i] = platform::profileInt("./config.ini", szSection, "ID" + std::to_string(i + 1), 0);
    CalcVideoRect(m_nStreamCount, nLayout);
    for (int i = 0; i < m_nStreamCount; ++i) {
        const int nPane = m_nStreamOrder[0];
        if (nPane < 0 || nPane >= MAX_VIDEO_WND) {
            CLog::Print(m_pLog, 1, "CMainWindow::ApplyLayout, pane %d out of range", nPane);
            continue;
        }
        if (nIdValue[i] >= 0) ShowPaneAt(nPane, m_rcVideo[i]);
    }
    return 1;
}

// Places the panes for the current layout. Without one (movie mode reads none) the pane goes
// back to its place from CalcPos, so the video never stays hidden (nor full-screen sized).
void CMainWindow::PlacePanes() {
    if (ApplyLayout(m_nCurLayout) && m_nStreamCount > 0) return;
    CalcVideoRect(1, m_nCurLayout);
    for (int i = 0; i < MAX_VIDEO_WND; ++i) ShowPaneAt(i, m_rcVideo[i]);
}

// Turns x, y, width and height into edges: {5, 30, 1910, 1005} becomes left 5, top 30, right 1915,
// bottom 1035; placing pane 0 also moves the stats panel with it.
void CMainWindow::ShowPaneAt(int nIndex, const UiRect& rect) {
    const XcRect rcPane{rect.x, rect.y, rect.x + rect.cx, rect.y + rect.cy};
    XWnd_SetWindowRect(m_hVideoWnd[nIndex], &rcPane);
    XWnd_ShowWindow(m_hVideoWnd[nIndex], XC_SW_SHOW);
    XWnd_RedrawWnd(m_hVideoWnd[nIndex], true);
    if (nIndex == 0) m_StatsPanel.Follow();
}
