// The cover window and the thread that shows it for a second after a seek.
#include "player/ui/CCoverWind.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/StyledControls.h"

CCoverWind* CCoverWind::GetInstance() {
    // Made on first call, with the thread-safe initialization of a function-local static, and not
    // deleted here.
    static CCoverWind* s_pInstance = new CCoverWind;
    return s_pInstance;
}

CCoverWind::CCoverWind() {
    const auto screen = platform::toolkit::screenSize();
    m_nScreenWidth = screen.width;
    // The work-area height is used, so with 1920 by 1040 the text lies at (860, 510, 100, 20) and
    // the picture 30 px right of it at (990, 500, 170, 170).
    m_nScreenHeight = platform::toolkit::workAreaHeight();
    m_rcText = {m_nScreenWidth / 2 - 100, m_nScreenHeight / 2 - 10, 100, 20};
    m_rcPic = {m_rcText.x + m_rcText.cx + 30, m_rcText.y - 10, 170, 170};
}

CCoverWind::~CCoverWind() = default;

void CCoverWind::SetParentWnd(HWINDOW hParent) { m_hParent = hParent; }

int CCoverWind::SetText(const char* pText) {
    std::lock_guard lock(m_Mutex);
    std::size_t nLen = pText ? std::strlen(pText) : 0;
    // Cutting at 63 bytes backs up over UTF-8 continuation bytes so no character is split: a
    // 3-byte character at bytes 62 to 64 leaves 62 bytes.
    if (nLen > 63) {
        nLen = 63;
        while (nLen > 0 && (static_cast<unsigned char>(pText[nLen]) & 0xC0) == 0x80) --nLen;
    }
    if (nLen) std::memcpy(m_szText, pText, nLen);
    m_szText[nLen] = '\0';
    return 1;
}

void CCoverWind::Show(int bShow, unsigned char nAlpha) {
    if (bShow) {
        auto pCover = std::make_shared<Cover>();
        pCover->nAlpha = nAlpha;
        pCover->opener = std::this_thread::get_id();
        std::lock_guard lock(m_Mutex);
        // At teardown no cover opens: its close then finds none and returns.
        if (m_bEnding) return;
        // The text is copied under the lock, so a later SetText does not change this cover.
        std::memcpy(pCover->szText, m_szText, sizeof(m_szText));
        m_Covers.push_back(pCover);
        KeepThread(std::bind(&CCoverWind::CreateWinow, this, pCover));
        return;
    }
    std::shared_ptr<Cover> pCover;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Covers.empty()) return;
        // The cover is taken out under the lock, so two closes never get the same one.
        auto found = std::find_if(m_Covers.begin(), m_Covers.end(), [](const std::shared_ptr<Cover>& p) {
            return p->opener == std::this_thread::get_id();
        });
        if (found == m_Covers.end()) found = m_Covers.begin();
        pCover = *found;
        m_Covers.erase(found);
    }
    // Waits outside the lock until CreateWinow has set hWindow; the window is then closed from
    // this thread.
    pCover->ready.acquire();
    XModalWnd_DoOk(pCover->hWindow);
}

void CCoverWind::StartThread(std::function<void()> pBody) {
    std::lock_guard lock(m_Mutex);
    if (!m_bEnding) KeepThread(std::move(pBody));
}

// Runs with m_Mutex held.
void CCoverWind::KeepThread(std::function<void()> pBody) {
    // Threads that have finished are dropped each time one is added, so the list does not grow
    // with every cover.
    std::erase_if(m_Threads, [](const platform::Thread& thread) { return thread.finished(); });
    m_Threads.emplace_back(std::move(pBody));
}

bool CCoverWind::WaitUnlessEnding(int nMs) {
    std::unique_lock lock(m_Mutex);
    // The predicate returns true when m_bEnding is set, so the result is false when the wait is
    // cut short, at once if teardown is already under way.
    return !m_EndingChanged.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bEnding; });
}

bool CCoverWind::EndThreads(std::chrono::milliseconds nLimit) {
    std::vector<platform::Thread> threads;
    {
        std::lock_guard lock(m_Mutex);
        // Setting the flag and taking the threads under one lock means Show and StartThread add no
        // thread after the swap.
        m_bEnding = true;
        threads.swap(m_Threads);
    }
    m_EndingChanged.notify_all();
    // The covers' threads create, show and close their windows through the UI thread.
    const bool bEnded = platform::toolkit::waitServingCalls(
        [&threads] {
            return std::all_of(threads.begin(), threads.end(),
                               [](const platform::Thread& thread) { return thread.finished(); });
        },
        nLimit);
    // Only threads that have finished are joined.
    for (platform::Thread& thread : threads)
        if (thread.finished()) thread.join();
    std::lock_guard lock(m_Mutex);
    // Covers are accepted again after the teardown.
    m_bEnding = false;
    return bEnded;
}

std::size_t CCoverWind::GetOpenCount() {
    std::lock_guard lock(m_Mutex);
    return m_Covers.size();
}

void CCoverWind::CreateWinow(CCoverWind* pThis, std::shared_ptr<Cover> pCover) {
    CLog::Print(CLog::GetInstance(), 1, "Enter CCoverWind::CreateWinow");
    const platform::WindowHandle hParent = pThis->m_hParent ? XWnd_GetHWnd(pThis->m_hParent) : 0;
    // The window is 20 px larger than the screen in each direction.
    HWINDOW hWindow = XModalWnd_CreateWindow(pThis->m_nScreenWidth + 20, pThis->m_nScreenHeight + 20, L"", hParent, 0x40);
    pCover->hWindow = hWindow;
    XWnd_SetTransparentAlpha(hWindow, pCover->nAlpha);
    XWnd_SetTransparentFlag(hWindow, 2);

    wchar_t szText[128];
    // A text that cannot be converted is shown empty.
    if (!NarrowToWide(pCover->szText, szText, 128)) szText[0] = L'\0';
    const UiRect& rcText = pThis->m_rcText;
    HELE hText = XStatic_Create(rcText.x, rcText.y, rcText.cx, rcText.cy, szText, hWindow);
    XEle_SetBkTransparent(hText, false);
    XStatic_SetTextAlign(hText, XC_ALIGN_CENTER);
    XEle_SetTextColor(hText, 0x998877);

    const UiRect& rcPic = pThis->m_rcPic;
    if (HELE hGif = XGif_Create(rcPic.x, rcPic.y, rcPic.cx, rcPic.cy, hWindow)) {
        char szDir[512];
        if (getcwd(szDir, sizeof(szDir))) {
            const std::string szPath = std::string(szDir) + "/images/1.gif";
            wchar_t szWide[600];
            if (NarrowToWide(szPath.c_str(), szWide, 600)) XGif_SetImage(hGif, szWide);
        }
        XEle_EnableBorder(hGif, false);
    }
    // Released before the modal loop starts, so a waiting Show(0) can end it.
    pCover->ready.release();
    XModalWnd_DoModal(hWindow);
    CLog::Print(CLog::GetInstance(), 1, "Exit CCoverWind::CreateWinow");
}

// pParam is only checked for null; it is not used otherwise.
int ShowCoverWindThread(void* pParam) {
    CFuncTracer tracer("ShowCoverWindThread", 1);
    if (!pParam) return 0;
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetText("");
    pCover->Show(1, 50);
    // The player's teardown ends the second early.
    pCover->WaitUnlessEnding(1000);
    // The alpha argument plays no part when closing.
    pCover->Show(0, 150);
    return 0;
}
