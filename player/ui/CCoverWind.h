// The cover: a translucent modal window over the main window that shows a short text and an
// animated picture while the player logs in, and nearly invisible for a second after a seek,
// swallowing clicks meanwhile. Each cover lives on a thread of its own in its modal loop.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/Semaphore.h"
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

    HWINDOW m_hParent = nullptr;
    char m_szText[64] = {};
    UiRect m_rcText{};
    UiRect m_rcPic{};
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<Cover>> m_Covers;
};

// Started after a seek with the main window object: a nearly invisible cover for a second.
int ShowCoverWindThread(void* pParam);
