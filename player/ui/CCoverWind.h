// The cover: a translucent modal window over the main window that shows a short text and an
// animated picture while the player logs in, and nearly invisible for a second after a seek,
// swallowing clicks meanwhile. Each cover lives on a thread of its own in its modal loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/Semaphore.h"
#include "platform/system/Thread.h"
#include "platform/toolkit/Toolkit.h"
#include "player/ui/UiRect.h"

class CCoverWind {
public:
    static CCoverWind* GetInstance();
    virtual ~CCoverWind();

    void SetParentWnd(HWINDOW hParent);
    // Stores at most 63 characters for the next cover; result 1.
    int SetText(const char* pText);
    // bShow non-zero opens a cover of opacity nAlpha asynchronously; 0 closes the cover this
    // thread opened (the oldest open one when it opened none), once its window exists.
    void Show(int bShow, unsigned char nAlpha);

    // Runs pBody on a thread of its own that the cover keeps until EndThreads; for the work
    // that shows and closes covers (the seek cover).
    void StartThread(std::function<void()> pBody);
    // Waits nMs, or less once EndThreads has begun. False when it was cut short.
    bool WaitUnlessEnding(int nMs);
    // Teardown, on the UI thread before the log goes: cuts the waits short, refuses new covers
    // and waits (serving the UI calls the covers make) for every cover's thread to end. False
    // when one still runs after nLimit. New covers are accepted again afterwards.
    bool EndThreads(std::chrono::milliseconds nLimit);

    // The covers open now (for tests).
    std::size_t GetOpenCount();
    const UiRect& GetTextRect() const { return m_rcText; }
    const UiRect& GetPicRect() const { return m_rcPic; }

private:
    // One cover: its window, known once its thread has signalled ready.
    struct Cover {
        platform::Semaphore ready{0, 1};
        HWINDOW hWindow = nullptr;
        unsigned char nAlpha = 255;
        char szText[64] = {};
        std::thread::id opener;
    };

    CCoverWind();
    static void CreateWinow(CCoverWind* pThis, std::shared_ptr<Cover> pCover);
    void KeepThread(std::function<void()> pBody);

    HWINDOW m_hParent = nullptr;
    char m_szText[64] = {};
    UiRect m_rcText{};
    UiRect m_rcPic{};
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<Cover>> m_Covers;
    // Every cover window's thread and every thread of StartThread, until it has ended.
    std::vector<platform::Thread> m_Threads;
    bool m_bEnding = false;
    std::condition_variable m_EndingChanged;
};

// Started after a seek with the main window object: a nearly invisible cover for a second.
int ShowCoverWindThread(void* pParam);
