// The statistics panel: a small window of its own over the top-left corner of the video pane
// that shows, refreshed each second, what the engine player and the data channels counted.
#pragma once

#include <cstdint>

#include "platform/toolkit/Toolkit.h"

class CMainWindow;

class CStatsPanel {
public:
    // Picture size, frame rate, shown and dropped, queue, packets received and lost, broken
    // frames, receive bit rate, time since the last picture.
    static constexpr int LINE_COUNT = 8;

    explicit CStatsPanel(const CMainWindow& mainWindow) : m_MainWindow(mainWindow) {}
    ~CStatsPanel() { Close(); }
    CStatsPanel(const CStatsPanel&) = delete;
    CStatsPanel& operator=(const CStatsPanel&) = delete;

    // Opens the panel, or closes it when it is open (UI thread).
    void Toggle();
    void Close();
    bool IsOpen() const { return m_hWindow != nullptr; }
    // Puts the open panel over the pane's corner again, after the pane or the window moved.
    void Follow();

    // The panel's window and its lines, while open (for tests and assistive tools).
    HWINDOW GetWindow() const { return m_hWindow; }
    HELE GetLine(int nIndex) const { return nIndex >= 0 && nIndex < LINE_COUNT ? m_hLines[nIndex] : nullptr; }

private:
    // Reads the counts and shows them; the rates are taken over the time since the last refresh.
    void Refresh();
    void SetLine(int nIndex, const char* pLabel, const char* pValue);
    XcRect PanelRect() const;

    const CMainWindow& m_MainWindow;
    HWINDOW m_hWindow = nullptr;
    HELE m_hLines[LINE_COUNT] = {};
    // The counts of the last refresh, for the rates; none yet while m_bHavePrevious is false.
    bool m_bHavePrevious = false;
    std::uint32_t m_dwPrevTick = 0;
    std::uint32_t m_nPrevShown = 0;
    unsigned long long m_nPrevBytes = 0;
};
