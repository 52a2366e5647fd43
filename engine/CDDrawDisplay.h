// CDDrawDisplay: the video presenter of one window. Created for one picture size, it keeps the
// last picture, fits it into its rectangle of the window (keeping the aspect ratio with black
// bars, or stretched), and draws it through a platform video surface from the worker thread.
// It draws the last picture again on request and when the window is exposed.
#pragma once

#include "platform/system/RecursiveLock.h"
#include "plugins/contract/FenwaContract.h"
#include "platform/video/VideoSurface.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Where a picture goes, in screen coordinates.
struct DisplayLayout {
    platform::Rect rcOuter;    // the area available to the picture
    platform::Rect rcPicture;  // the picture after aspect fitting
    platform::Rect rcBar1;     // top or left bar
    platform::Rect rcBar2;     // bottom or right bar
    bool bBarsAboveBelow = false;
};

class CDDrawDisplay {
public:
    CDDrawDisplay() = default;
    virtual ~CDDrawDisplay();
    CDDrawDisplay(const CDDrawDisplay&) = delete;
    CDDrawDisplay& operator=(const CDDrawDisplay&) = delete;

    // 0 on success; -2 for a null or invalid window, no display, a presenter already created,
    // a picture size out of range, picture areas that cannot be had, or a window whose pixel
    // format cannot be drawn (reported once on the debug channel). The last-picture and copy
    // areas hold FenwaVideoAreaSize(nWidth, nHeight) bytes, as the decoder's area.
    int CreateDisplay(uint32_t nType, platform::WindowHandle hWnd, int nWidth, int nHeight);
    void ReleaseDisplay();
    bool IsCreated() const { return m_bCreated.load(); }
    // True when this window was refused because its pixel format cannot be drawn: creating
    // the presenter for it fails again at once, without a new attempt.
    bool Refuses(platform::WindowHandle hWnd) const { return hWnd != 0 && hWnd == m_hRefusedWnd.load(); }

    // The rectangle relative to the window's top-left corner; null or all zero: the window.
    void SetShowRect(const platform::Rect* pRect);
    // Keeps the picture and draws it: 1 when it reached the window, else 0.
    int ShowFrame(const uint8_t* pPicture, int iLen);
    // The same without a copy: keeps the picture by taking pArea (nAreaSize bytes) and hands
    // the previously kept area back in pArea. Nothing changes hands when the picture cannot be
    // drawn, nor when the area is not of this presenter's size (the picture is copied then).
    int TakeFrame(std::unique_ptr<uint8_t[]>& pArea, std::int64_t nAreaSize, int iLen);
    // Draws the kept picture again: 1 when it reached the window, else 0.
    int ReShow();
    // Non-zero keeps the picture's aspect ratio; 0 stretches it.
    void SetAspectMode(int nMode);
    // A copy of the current picture (or of the next one when none is kept yet, waiting about
    // 310 ms for it); nullptr when there is none.
    const uint8_t* RequestCopy(int32_t* pLen, int32_t* pWidth, int32_t* pHeight);
    // Serves the window's pending events without blocking and redraws after an exposure.
    void ServeWindowEvents();
    // The descriptor that turns readable when window events arrive; -1 while not created.
    int EventDescriptor();

    // The layout of a picture of nPicWidth x nPicHeight in a window at rcWindow (screen
    // coordinates) for the show rectangle rcShow (window coordinates, all zero: the window).
    static DisplayLayout ComputeLayout(const platform::Rect& rcWindow, const platform::Rect& rcShow,
                                       int nPicWidth, int nPicHeight, int nAspectMode);

private:
    int PictureLength(int iLen) const;
    int Present();
    int Blit();
    void ServeCopyRequest();

    platform::WindowHandle m_hWnd = 0;
    int m_nWidth = 0, m_nHeight = 0;
    std::atomic<int> m_nAspectMode{1};
    platform::Rect m_rcShow;  // guarded by the surface lock
    DisplayLayout m_Layout;
    std::unique_ptr<platform::VideoSurface> m_pSurface;  // one display connection for life
    std::atomic<bool> m_bCreated{false};
    std::atomic<platform::WindowHandle> m_hRefusedWnd{0};
    std::unique_ptr<uint8_t[]> m_pLastPicture;
    // The size of the last-picture and copy areas.
    std::int64_t m_nAreaSize = 0;
    int m_iLastLen = 0;
    std::atomic<bool> m_bCopyRequest{false};
    std::unique_ptr<uint8_t[]> m_pCopy;
    int m_iCopyLen = 0;
    platform::RecursiveLock m_csPicture;  // taken before m_csSurface
    platform::RecursiveLock m_csSurface;
};
