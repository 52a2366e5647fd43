// The video presenter: layout, the kept picture, drawing and the picture copy.
#include "engine/CDDrawDisplay.h"

#include "engine/EngineTrace.h"
#include "platform/system/Clock.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

// Turns a screen-coordinate rectangle into window coordinates by subtracting the window's origin:
// a bar at left 110 in a window whose left is 100 ends up at left 10.
platform::Rect Offset(const platform::Rect& rc, int dx, int dy) {
    return {rc.left - dx, rc.top - dy, rc.right - dx, rc.bottom - dy};
}

}  // namespace

CDDrawDisplay::~CDDrawDisplay() { ReleaseDisplay(); }

int CDDrawDisplay::CreateDisplay(uint32_t nType, platform::WindowHandle hWnd, int nWidth, int nHeight) {
    // The picture areas change here: a copy request must not meet them half made.
    std::lock_guard pictureLock(m_csPicture);
    // The picture lock is taken before the surface lock, the same order as every other method that
    // holds both.
    std::lock_guard surfaceLock(m_csSurface);
    if (m_bCreated.load()) return -2;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    const std::int64_t nAreaSize = FenwaVideoAreaSize(nWidth, nHeight);
    // When the picture size changes, the old areas are dropped, the copy area included, so
    // ServeCopyRequest later allocates a copy area of the new size.
    if (nAreaSize != m_nAreaSize) {
        m_pLastPicture.reset();
        m_pCopy.reset();
        m_nAreaSize = 0;
    }
    if (!m_pLastPicture && nAreaSize > 0) {
        m_pLastPicture.reset(new (std::nothrow) uint8_t[nAreaSize]);
        // If the allocation fails, the area size stays 0 and the check below returns -2.
        m_nAreaSize = m_pLastPicture ? nAreaSize : 0;
    }
    // A copy request left from before is dropped, so the first new picture is not copied on its
    // behalf.
    m_bCopyRequest.store(false);
    m_iCopyLen = 0;
    if (hWnd == 0 || !m_pLastPicture) return -2;
    // A window refused earlier fails at once, without asking the surface again.
    if (hWnd == m_hRefusedWnd.load()) return -2;
    // The surface is opened once and kept: ReleaseDisplay only detaches it.
    if (!m_pSurface) m_pSurface = platform::VideoSurface::open();
    if (!m_pSurface) return -2;
    if (!m_pSurface->attach(hWnd, nWidth, nHeight)) {
        // Only a refused pixel format records the window; any other attach failure is tried again
        // on the next call.
        if (m_pSurface->refusedVisual()) {
            m_hRefusedWnd.store(hWnd);
            EngineTrace("Create Display failed: the window's pixel format cannot be drawn!\n");
        }
        return -2;
    }
    m_hWnd = hWnd;
    // The layout starts empty and is computed at the first Blit.
    m_Layout = DisplayLayout{};
    m_bCreated.store(true);
    EngineTrace("Create Display!\n");
    return 0;
}

// Blit also calls this while holding both locks; the locks are recursive, so taking them again
// works. The surface and the refused window are kept.
void CDDrawDisplay::ReleaseDisplay() {
    std::lock_guard pictureLock(m_csPicture);
    std::lock_guard surfaceLock(m_csSurface);
    if (m_pSurface) m_pSurface->detach();
    m_hWnd = 0;
    m_pLastPicture.reset();
    m_iLastLen = 0;
    m_pCopy.reset();
    m_iCopyLen = 0;
    m_nAreaSize = 0;
    m_bCreated.store(false);
    EngineTrace("Release display end!\n");
}

void CDDrawDisplay::SetShowRect(const platform::Rect* pRect) {
    std::lock_guard surfaceLock(m_csSurface);
    m_rcShow = pRect ? *pRect : platform::Rect{};
}

void CDDrawDisplay::SetAspectMode(int nMode) {
    // The mode is stored even before creation, so the next Blit after CreateDisplay uses it.
    m_nAspectMode.store(nMode);
    std::lock_guard surfaceLock(m_csSurface);
    if (!m_bCreated.load()) return;
    if (const auto rcWindow = m_pSurface->windowRect())
        m_Layout = ComputeLayout(*rcWindow, m_rcShow, m_nWidth, m_nHeight, nMode);
}

// The length kept of a picture of iLen bytes: 0 when it is shorter than the presenter's size
// (it cannot be drawn); a longer one is cut.
int CDDrawDisplay::PictureLength(int iLen) const {
    // A full-size plane plus two planes of half width and half height, rounded down: 640x360 needs
    // 230400 + 2*320*180 = 345600 bytes.
    const int iNeeded = m_nWidth * m_nHeight + 2 * (m_nWidth / 2) * (m_nHeight / 2);
    return iLen < iNeeded ? 0 : iNeeded;
}

int CDDrawDisplay::ShowFrame(const uint8_t* pPicture, int iLen) {
    std::lock_guard pictureLock(m_csPicture);
    if (iLen <= 0 || !pPicture || !m_bCreated.load() || !m_pLastPicture) return 0;
    const int iKept = PictureLength(iLen);
    if (iKept == 0) return 0;
    m_iLastLen = iKept;
    std::memcpy(m_pLastPicture.get(), pPicture, static_cast<size_t>(iKept));
    return Present();
}

int CDDrawDisplay::TakeFrame(std::unique_ptr<uint8_t[]>& pArea, std::int64_t nAreaSize, int iLen) {
    std::lock_guard pictureLock(m_csPicture);
    if (iLen <= 0 || !pArea || !m_bCreated.load() || !m_pLastPicture) return 0;
    // An area of another size cannot be swapped in, so the picture is copied instead and the
    // caller keeps pArea.
    if (nAreaSize != m_nAreaSize) return ShowFrame(pArea.get(), iLen);
    const int iKept = PictureLength(iLen);
    if (iKept == 0) return 0;
    m_iLastLen = iKept;
    m_pLastPicture.swap(pArea);
    return Present();
}

// Runs with the picture lock held, after a new picture was kept.
int CDDrawDisplay::Present() {
    // The copy request is served first, so a waiting RequestCopy gets exactly the picture just
    // kept.
    ServeCopyRequest();
    {
        // Exposures seen now are covered by this picture.
        std::lock_guard surfaceLock(m_csSurface);
        // A pending exposure redraw is discarded, because Blit is about to draw anyway.
        if (m_pSurface) m_pSurface->takeRedrawRequest();
    }
    return Blit();
}

int CDDrawDisplay::ReShow() {
    std::lock_guard pictureLock(m_csPicture);
    if (m_iLastLen <= 0 || !m_bCreated.load()) return 0;
    return Blit();
}

void CDDrawDisplay::ServeWindowEvents() {
    std::lock_guard pictureLock(m_csPicture);
    // The picture lock comes first to keep the lock order; ReShow takes it again.
    bool bRedraw = false;
    {
        std::lock_guard surfaceLock(m_csSurface);
        bRedraw = m_bCreated.load() && m_pSurface->takeRedrawRequest();
    }
    if (bRedraw) ReShow();
}

int CDDrawDisplay::EventDescriptor() {
    std::lock_guard surfaceLock(m_csSurface);
    return m_bCreated.load() ? m_pSurface->eventDescriptor() : -1;
}

// Runs with the picture lock held.
int CDDrawDisplay::Blit() {
    std::lock_guard surfaceLock(m_csSurface);
    if (!m_bCreated.load() || m_hWnd == 0) return 0;
    const auto rcWindow = m_pSurface->windowRect();
    if (!rcWindow) {
        if (m_pSurface->lost()) ReleaseDisplay();  // recreated with the next frame
        return 0;
    }
    // The layout is recomputed on every draw, so moves and resizes of the window are followed.
    m_Layout = ComputeLayout(*rcWindow, m_rcShow, m_nWidth, m_nHeight, m_nAspectMode.load());
    // The surface draws in window coordinates.
    const int dx = rcWindow->left, dy = rcWindow->top;
    const platform::Rect& rcBar1 = m_Layout.rcBar1;
    const platform::Rect& rcBar2 = m_Layout.rcBar2;
    // An empty bar is skipped; a failed fill is only traced, and the picture is still drawn.
    if (rcBar1.width() > 0 && rcBar1.height() > 0 && !m_pSurface->fillBlack(Offset(rcBar1, dx, dy)))
        EngineTrace("Blt1 Error!\n");
    if (rcBar2.width() > 0 && rcBar2.height() > 0 && !m_pSurface->fillBlack(Offset(rcBar2, dx, dy)))
        EngineTrace("Blt2 Error!\n");
    const bool bDrawn = m_pSurface->drawPicture(m_pLastPicture.get(), Offset(m_Layout.rcPicture, dx, dy));
    if (!bDrawn && m_pSurface->lost()) ReleaseDisplay();
    return bDrawn ? 1 : 0;
}

// Runs with the picture lock held, after a new picture was kept.
void CDDrawDisplay::ServeCopyRequest() {
    // If the copy area cannot be allocated, the request stays pending, and RequestCopy times out
    // and returns nullptr.
    if (!m_bCopyRequest.load()) return;
    if (!m_pCopy) m_pCopy.reset(new (std::nothrow) uint8_t[m_nAreaSize]);
    if (!m_pCopy) return;
    std::memcpy(m_pCopy.get(), m_pLastPicture.get(), static_cast<size_t>(m_iLastLen));
    m_iCopyLen = m_iLastLen;
    m_bCopyRequest.store(false);
}

// This sets the request and serves it at once when a picture is kept; otherwise it waits for the
// worker's next Present. The returned pointer is m_pCopy itself, so the next served request
// overwrites it.
const uint8_t* CDDrawDisplay::RequestCopy(int32_t* pLen, int32_t* pWidth, int32_t* pHeight) {
    {
        std::lock_guard pictureLock(m_csPicture);
        m_bCopyRequest.store(true);
        if (m_iLastLen > 0 && m_bCreated.load()) ServeCopyRequest();
    }
    // The wait is up to 31 sleeps of 10 ms, about 310 ms, without the lock, so the worker can
    // present meanwhile.
    for (int i = 0; i < 31 && m_bCopyRequest.load(); ++i) platform::sleepMs(10);
    std::lock_guard pictureLock(m_csPicture);
    // exchange clears a request that was never served, so a later picture is not copied for
    // nobody.
    if (m_bCopyRequest.exchange(false) || !m_pCopy || m_iCopyLen <= 0) return nullptr;
    if (pLen) *pLen = m_iCopyLen;
    if (pWidth) *pWidth = m_nWidth;
    if (pHeight) *pHeight = m_nHeight;
    return m_pCopy.get();
}

DisplayLayout CDDrawDisplay::ComputeLayout(const platform::Rect& rcWindow, const platform::Rect& rcShow,
                                           int nPicWidth, int nPicHeight, int nAspectMode) {
    DisplayLayout layout;
    platform::Rect& rcOuter = layout.rcOuter;
    if (rcShow == platform::Rect{}) {
        rcOuter = rcWindow;
    } else {
        rcOuter.left = rcWindow.left + rcShow.left;
        rcOuter.top = rcWindow.top + rcShow.top;
        // A show rectangle wider than the window stops at the window's right edge: for a window
        // spanning 0..800 and a show rect spanning 100..1000, the result spans 100..800.
        rcOuter.right = rcShow.width() > rcWindow.width() ? rcWindow.right : rcWindow.left + rcShow.right;
        rcOuter.bottom = rcShow.height() > rcWindow.height() ? rcWindow.bottom : rcWindow.top + rcShow.bottom;
    }
    layout.rcPicture = rcOuter;
    // Stretch mode: the picture fills the outer area and both bars stay all zero, so Blit skips
    // them.
    if (nAspectMode == 0) return layout;

    const int W = rcOuter.width(), H = rcOuter.height();
    // Both ratios are height over width, and 0 when a side is 0.
    const float rd = W == 0 ? 0.0f : static_cast<float>(H) / static_cast<float>(W);
    const float rp = (nPicHeight == 0 || nPicWidth == 0)
                         ? 0.0f
                         : static_cast<float>(nPicHeight) / static_cast<float>(nPicWidth);
    platform::Rect& rcPicture = layout.rcPicture;
    // For an 800x600 area (0.75) and a 640x360 picture (0.5625), the height is 450 and the bar 75,
    // so the picture spans top+75 to bottom-75.
    if (rp < rd) {
        // Relatively taller area: bars above and below.
        const int nHeight = static_cast<int>(static_cast<double>(W) * rp);
        const int nBar = (H - nHeight) / 2;
        rcPicture.top += nBar;
        rcPicture.bottom -= nBar;
        layout.bBarsAboveBelow = true;
        layout.rcBar1 = {rcOuter.left, rcOuter.top, rcOuter.right, rcPicture.top};
        layout.rcBar2 = {rcOuter.left, rcPicture.bottom, rcOuter.right, rcOuter.bottom};
    } else {
        // With no picture size, rp is 0: the full width is used and there are no bars. For an
        // 800x400 area and a 0.5625 picture, the width is 711 and each bar 44.
        const int nWidth = rp == 0.0f ? W : static_cast<int>(static_cast<double>(H) / rp);
        const int nBar = (W - nWidth) / 2;
        rcPicture.left += nBar;
        rcPicture.right -= nBar;
        layout.bBarsAboveBelow = false;
        layout.rcBar1 = {rcOuter.left, rcPicture.top, rcPicture.left, rcPicture.bottom};
        layout.rcBar2 = {rcPicture.right, rcPicture.top, rcOuter.right, rcPicture.bottom};
    }
    return layout;
}
