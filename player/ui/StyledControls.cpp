// The styled control helpers.
#include "player/ui/StyledControls.h"

#include "player/shell/TextHelpers.h"

#include <vector>

namespace {

constexpr XcColor WHITE = 0xFFFFFF;

// The text as wide text of at most iCapacity units (terminator included), else empty.
std::vector<wchar_t> ToLabel(const char* pText, int iCapacity) {
    // The vector holds the wide label until the helper returns. A null text, or one that fails to
    // convert, leaves only the terminator.
    std::vector<wchar_t> szLabel(iCapacity, L'\0');
    if (!pText || !NarrowToWide(pText, szLabel.data(), iCapacity)) szLabel[0] = L'\0';
    return szLabel;
}

void SetButtonImages(HELE hBtn, const wchar_t* pNormal, const wchar_t* pPressed) {
    // The first image is set for the leave state, and the second for both stay and down. An image
    // that fails to load leaves its states unset by this helper.
    if (HIMAGE hImage = XImage_LoadFile(pNormal, true)) XBtn_SetImageLeave(hBtn, hImage);
    if (HIMAGE hImage = XImage_LoadFile(pPressed, true)) {
        XBtn_SetImageStay(hBtn, hImage);
        XBtn_SetImageDown(hBtn, hImage);
    }
}

}  // namespace

// rect is x, y, width and height, passed straight to the toolkit, as are all the rectangles here.
HELE DrawEle(const UiRect& rect, HWINDOW hParent) { return XEle_Create(rect.x, rect.y, rect.cx, rect.cy, hParent); }

HELE DrawStatic(const UiRect& rect, HWINDOW hParent, const char* pText, int iAlign) {
    const auto szText = ToLabel(pText, 128);
    HELE hEle = XStatic_Create(rect.x, rect.y, rect.cx, rect.cy, szText.data(), hParent);
    XEle_EnableBorder(hEle, false);
    XEle_SetBkTransparent(hEle, true);
    XStatic_SetTextAlign(hEle, iAlign);
    return hEle;
}

void DrawCaptionTitle(HWINDOW hWindow, const char* pTitle) {
    const auto szTitle = ToLabel(pTitle, 32);
    // Made without a parent and then added to the window's non-client area, at a fixed 10,5 with
    // size 100x30; mouse-through lets pointer input pass to the caption beneath.
    HELE hTitle = XStatic_Create(10, 5, 100, 30, szTitle.data(), nullptr);
    XEle_SetBkTransparent(hTitle, true);
    XEle_SetTextColor(hTitle, 0xFFFFFF);
    XEle_EnableMouseThrough(hTitle, true);
    // Each call creates a new font of size 13.
    XEle_SetFont(hTitle, XFont_Create(13));
    XWnd_AddEleNC(hWindow, hTitle);
}

HELE DrawPic(const UiRect& rect, HWINDOW hParent) {
    HELE hEle = XPic_Create(rect.x, rect.y, rect.cx, rect.cy, hParent);
    XEle_EnableToolTips(hEle, true);
    XEle_SetBkTransparent(hEle, true);
    return hEle;
}

HELE DrawBtn(const UiRect& rect, HWINDOW hParent, const char* pText) {
    const auto szText = ToLabel(pText, 64);
    HELE hEle = XBtn_Create(rect.x, rect.y, rect.cx, rect.cy, szText.data(), hParent);
    XEle_EnableFocus(hEle, false);
    XEle_SetBkTransparent(hEle, true);
    XEle_SetTextColor(hEle, WHITE);
    // These image paths differ from those of DrawImageBtn, so the two kinds of button load
    // different files.
    SetButtonImages(hEle, L".//images//Btn.png", L".//images//Btn_.png");
    return hEle;
}

HELE DrawRadio(const UiRect& rect, HWINDOW hParent, const char* pText) {
    const auto szText = ToLabel(pText, 64);
    HELE hEle = XRadio_Create(rect.x, rect.y, rect.cx, rect.cy, szText.data(), hParent);
    XEle_EnableFocus(hEle, false);
    XEle_SetBkTransparent(hEle, true);
    XEle_SetTextColor(hEle, WHITE);
    return hEle;
}

HELE DrawCheck(const UiRect& rect, HWINDOW hParent, const char* pText) {
    const auto szText = ToLabel(pText, 64);
    HELE hEle = XCheck_Create(rect.x, rect.y, rect.cx, rect.cy, szText.data(), hParent);
    XEle_EnableBorder(hEle, false);
    XEle_SetBkTransparent(hEle, true);
    XEle_SetTextColor(hEle, WHITE);
    XEle_EnableFocus(hEle, false);
    return hEle;
}

HELE DrawImageBtn(const UiRect& rect, HWINDOW hParent, const char* pText) {
    // This is the largest capacity here: up to 256 wide units, terminator included.
    const auto szText = ToLabel(pText, 256);
    HELE hEle = XBtn_Create(rect.x, rect.y, rect.cx, rect.cy, szText.data(), hParent);
    SetButtonImages(hEle, L"./images/btn.png", L"./images/btn_.png");
    XEle_SetBkTransparent(hEle, true);
    XEle_EnableFocus(hEle, false);
    return hEle;
}

HELE DrawSliderBar(const UiRect& rect, HWINDOW hParent) {
    HELE hEle = XSliderBar_Create(rect.x, rect.y, rect.cx, rect.cy, hParent);
    XEle_SetBkTransparent(hEle, true);
    XEle_EnableBorder(hEle, false);
    return hEle;
}

HWINDOW DrawVideoWnd(const UiRect& rect, platform::WindowHandle hParent) {
    // A child window of the native parent, placed by rect in the parent's coordinates.
    return XWnd_CreateWindowEx(0, nullptr, L"", XC_WS_CHILD, rect.x, rect.y, rect.cx, rect.cy, hParent, 0);
}
