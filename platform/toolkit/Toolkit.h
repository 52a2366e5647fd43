// The window toolkit the player's user interface is written against: undecorated windows
// that draw their own caption, absolutely placed elements, buttons with state images,
// sliders, pictures, texts, menus and modal windows, over GTK 3 on X11. The operations keep
// the toolkit's own names (XWnd_..., XEle_..., XBtn_...) and live in the global namespace
// like the C interface they stand for; the few extras this platform needs are in
// platform::toolkit at the end.
//
// Threads: XInitXCGUI makes the calling thread the UI thread. Any thread may call any
// operation: an operation that returns nothing is queued for the UI thread and the caller
// goes on; one that returns a value waits for the UI thread's answer. Calls from one thread
// run in the order made. XModalWnd_DoModal from another thread runs the modal loop on the
// UI thread while the caller waits for its result.
//
// Texts and paths are wide (wchar_t) text. Colours are 0x00BBGGRR (red in the low byte).
// Handles are opaque; a handle of a window that has closed is ignored by every operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/messaging/MessageLoop.h"

struct XcWindow;
struct XcElement;
struct XcImage;
struct XcMenu;
struct XcFont;

using HWINDOW = XcWindow*;
using HELE = XcElement*;
using HIMAGE = XcImage*;
using HMENUX = XcMenu*;
using HFONTX = XcFont*;
using XcColor = std::uint32_t;

struct XcRect {
    int left, top, right, bottom;
};
struct XcPoint {
    int x, y;
};

// Window styles (the last argument of the window-creating operations).
enum : int {
    XC_SY_MAIN_WINDOW = 0x0001,  // listed in the task bar
    XC_SY_CAPTION = 0x0004,      // a caption band at the top
    XC_SY_BORDER = 0x0008,       // a one-pixel frame until XWnd_SetBorderSize
    XC_SY_CLOSE = 0x0010,        // a close button in the caption
    XC_SY_CENTER = 0x0040,       // (modal windows are always centred over their parent)
    XC_SY_MINIMIZE = 0x0200,     // a minimise button in the caption
    XC_SY_DRAG_WINDOW = 0x0400,  // dragging the caption moves the window
};

// Native window styles of XWnd_CreateWindowEx and the show commands of XWnd_ShowWindow.
enum : unsigned long { XC_WS_CHILD = 0x40000000UL };
enum : int { XC_SW_HIDE = 0, XC_SW_SHOWNORMAL = 1, XC_SW_SHOW = 5 };

// Event numbers (XEle_RegisterEvent) and message numbers (XEle_RegisterMessage,
// XWnd_RegisterMessage).
enum : int {
    XE_BNCLICK = 0,          // a button was clicked
    XE_MOUSESTAY = 1,        // the pointer entered the element
    XE_MOUSELEAVE = 2,       // the pointer left it
    XE_SLIDER_CHANGE = 59,   // the user moved a slider; iParam is the new position
    XM_MOUSEMOVE = 103,      // the pointer moved over the element (a slider: its thumb too)
    XM_LBUTTONDOWN = 104,    // left button pressed on the element
    XM_LBUTTONUP = 105,      // left button released (on the element that took the press)
    XWM_LBUTTONUP = 514,     // left button released in the window
    XWM_LBUTTONDBCLICK = 28674,  // double click in the window (not on an element)
    XWM_MENUSELECT = 28676,  // a menu item owned by the window was chosen; wParam its id
};

// Modal results.
enum : int { XMB_OK = 1, XMB_CANCEL = 2 };

// Handlers return non-zero to stop the toolkit's own handling (for the close button: the
// window stays open).
// Events: the element the handler is registered on, the element the event came from (the
// same element), and the slider position for XE_SLIDER_CHANGE (else 0).
using XEventHandler = std::function<int(HELE hEle, HELE hEventEle, int iParam)>;
// Element messages: the element, the key flags, the point in the element's coordinates.
using XEleMessageHandler = std::function<int(HELE hEle, unsigned int uFlags, const XcPoint* pPt)>;
// Window messages: XWM_LBUTTONUP and XWM_LBUTTONDBCLICK give the key flags and the point
// in client coordinates (x in the low 16 bits of lParam, y in the high 16); XWM_MENUSELECT
// gives the item id in wParam.
using XWndMessageHandler = std::function<int(HWINDOW hWindow, std::uintptr_t wParam, std::intptr_t lParam)>;
// The window procedure: every translated message first (WM_PAINT 15, WM_ERASEBKGND 20,
// WM_KEYDOWN 256, WM_KEYUP 257, WM_TIMER 275 with the timer's id in wParam, WM_LBUTTONUP 514
// for every left-button release in the window wherever the pointer is, and whatever is posted
// or sent to the window's handle).
// Its result is the result of a sent message; non-zero also stops the toolkit's handling.
using XWndProc = std::function<int(HWINDOW hWindow, unsigned int message, std::uintptr_t wParam,
                                   std::intptr_t lParam)>;

// Start and loop.
bool XInitXCGUI(int iReserved = 0);
// Runs the loop until the last top-level window (not a modal one) has closed.
void XRunXCGUI();

// Windows. A window created with no parent is top-level; its handle (XWnd_GetHWnd) is its
// X window's XID, registered with platform::MessageLoop so posts to it reach the procedure.
// One created with a parent (a toolkit window's handle) is owned by it: kept above it by the
// window manager, closed with it, and never given the keyboard focus.
HWINDOW XWnd_CreateWindow(int x, int y, int cx, int cy, const wchar_t* pTitle,
                          platform::WindowHandle hWndParent = 0, int XCStyle = 0x65D);
// A child window with a native X window inside hWndParent (a toolkit window's handle), at
// x, y in the parent window's coordinates. GTK never paints it: its draw sends
// WM_ERASEBKGND and WM_PAINT to the procedure; its XID is real before it is returned.
HWINDOW XWnd_CreateWindowEx(unsigned long dwExStyle, const wchar_t* pClassName, const wchar_t* pTitle,
                            unsigned long dwStyle, int x, int y, int cx, int cy,
                            platform::WindowHandle hWndParent, int XCStyle = 0);
platform::WindowHandle XWnd_GetHWnd(HWINDOW hWindow);
void XWnd_ShowWindow(HWINDOW hWindow, int nCmdShow);
void XWnd_SetUserData(HWINDOW hWindow, void* pData);
void* XWnd_GetUserData(HWINDOW hWindow);
void XWnd_SetIcon(HWINDOW hWindow, HIMAGE hImage, bool bBigIcon);
void XWnd_SetImageCaption(HWINDOW hWindow, HIMAGE hImage);
void XWnd_SetBorderStrokeInnerColor(HWINDOW hWindow, XcColor color1, XcColor color2);
void XWnd_SetBorderStrokeOuterColor(HWINDOW hWindow, XcColor color1, XcColor color2);
void XWnd_SetBorderSize(HWINDOW hWindow, int left, int top, int right, int bottom);
void XWnd_SetBkColor(HWINDOW hWindow, XcColor color);
HELE XWnd_GetButtonClose(HWINDOW hWindow);
HELE XWnd_GetButtonMin(HWINDOW hWindow);  // null without a minimise button
// Puts an element into the caption band, at its rectangle in window coordinates.
bool XWnd_AddEleNC(HWINDOW hWindow, HELE hEle);
int XWnd_GetCaptionHeight(HWINDOW hWindow);
// The client area in client coordinates: (0, 0, width, height). Elements are placed in
// client coordinates, whose origin is (XWnd_GetClientLeft, XWnd_GetCaptionHeight) in the
// window.
bool XWnd_GetClientRect(HWINDOW hWindow, XcRect* pRect);
int XWnd_GetClientLeft(HWINDOW hWindow);
// Top-level windows: screen coordinates. Child windows: the parent window's coordinates.
bool XWnd_GetWindowRect(HWINDOW hWindow, XcRect* pRect);
void XWnd_SetWindowRect(HWINDOW hWindow, const XcRect* pRect);
void XWnd_SetWindowSize(HWINDOW hWindow, int cx, int cy);
void XWnd_RedrawWnd(HWINDOW hWindow, bool bImmediately = false);
// Flag 0 makes the window opaque; any other flag applies the alpha. Without a compositor
// an alpha below 128 makes the window input-only (it swallows clicks and shows nothing),
// any other alpha leaves it opaque.
void XWnd_SetTransparentFlag(HWINDOW hWindow, int flag);
void XWnd_SetTransparentAlpha(HWINDOW hWindow, std::uint8_t alpha);
void XWnd_RegisterMessage(HWINDOW hWindow, int message, XWndMessageHandler handler);
// A timer of the window: WM_TIMER with `id` reaches its procedure every `milliseconds` until
// killed or the window closes; setting an id again restarts it.
void XWnd_SetTimer(HWINDOW hWindow, unsigned int id, unsigned int milliseconds);
void XWnd_KillTimer(HWINDOW hWindow, unsigned int id);
void XWnd_RegisterMsgProc(HWINDOW hWindow, XWndProc proc);

// Modal windows: centred over the parent, a nested loop of their own. DoModal shows the
// window, returns XMB_CANCEL after XModalWnd_DoCancel (or the close button) and XMB_OK
// after XModalWnd_DoOk, and closes the window. An end requested before DoModal runs makes
// DoModal return at once.
HWINDOW XModalWnd_CreateWindow(int cx, int cy, const wchar_t* pTitle, platform::WindowHandle hWndParent,
                               int XCStyle = 0x45C);
int XModalWnd_DoModal(HWINDOW hWindow);
void XModalWnd_DoOk(HWINDOW hWindow);
void XModalWnd_DoCancel(HWINDOW hWindow);

// Elements. A null parent leaves the element unplaced until XWnd_AddEleNC.
HELE XEle_Create(int x, int y, int cx, int cy, HWINDOW hParent);
void XEle_ShowEle(HELE hEle, bool bShow);
void XEle_EnableEle(HELE hEle, bool bEnable);
void XEle_RedrawEle(HELE hEle, bool bImmediately = false);
// In the coordinates it was placed with.
bool XEle_GetRect(HELE hEle, XcRect* pRect);
// Moves and resizes the element, in the coordinates it was placed with.
void XEle_SetRect(HELE hEle, const XcRect* pRect);
HWINDOW XEle_GetHWindow(HELE hEle);
void XEle_SetUserData(HELE hEle, void* pData);
void* XEle_GetUserData(HELE hEle);
void XEle_SetBkColor(HELE hEle, XcColor color);
void XEle_SetBkTransparent(HELE hEle, bool bTransparent);
void XEle_EnableBorder(HELE hEle, bool bEnable);
void XEle_SetBorderColor(HELE hEle, XcColor color);
void XEle_SetTextColor(HELE hEle, XcColor color);
void XEle_SetFont(HELE hEle, HFONTX hFont);
HFONTX XFont_Create(int size);  // size in pixels; fonts live as long as the process
void XEle_EnableFocus(HELE hEle, bool bEnable);
// The element lets clicks and pointer movement through to what lies beneath.
void XEle_EnableMouseThrough(HELE hEle, bool bEnable);
void XEle_EnableToolTips(HELE hEle, bool bEnable);
// A pressed element already receives its release wherever the pointer goes; these record
// the capture for symmetry with the callers' code.
void XEle_SetCapture(HELE hEle);
void XEle_ReleaseCapture(HELE hEle);
void XEle_RegisterEvent(HELE hEle, int type, XEventHandler handler);
void XEle_RegisterMessage(HELE hEle, int message, XEleMessageHandler handler);

// Controls: (x, y, width, height, text if any, parent window).
HELE XBtn_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent);
HELE XCheck_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent);
// Radio buttons of one window form one group.
HELE XRadio_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent);
HELE XStatic_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent);
HELE XPic_Create(int x, int y, int cx, int cy, HWINDOW hParent);
HELE XGif_Create(int x, int y, int cx, int cy, HWINDOW hParent);
HELE XSliderBar_Create(int x, int y, int cx, int cy, HWINDOW hParent);

// Button state images (a null image leaves that state as it was) and the hand cursor.
void XBtn_SetImageLeave(HELE hEle, HIMAGE hImage);
void XBtn_SetImageStay(HELE hEle, HIMAGE hImage);
void XBtn_SetImageDown(HELE hEle, HIMAGE hImage);
void XBtn_SetImageDisable(HELE hEle, HIMAGE hImage);
void XBtn_EnableCursorHand(HELE hEle, bool bEnable);
// Check and radio buttons; setting the state does not raise the click event.
void XBtn_SetCheck(HELE hEle, bool bCheck);
bool XBtn_IsCheck(HELE hEle);

enum : int { XC_ALIGN_LEFT = 0, XC_ALIGN_CENTER = 1, XC_ALIGN_RIGHT = 2, XC_ALIGN_VCENTER = 4 };
void XStatic_SetText(HELE hEle, const wchar_t* pText);
void XStatic_SetTextAlign(HELE hEle, int align);
void XPic_SetImage(HELE hEle, HIMAGE hImage);
// An animated picture from a file; a missing file leaves the picture empty.
void XGif_SetImage(HELE hEle, const wchar_t* pPath);

// Sliders: positions 0 to range; a thumb button (XSliderBar_GetButton) with messages and
// images of its own. Image 1 is the track, image 2 the part left of the thumb.
void XSliderBar_SetRange(HELE hEle, int range);
void XSliderBar_SetPos(HELE hEle, int pos);
int XSliderBar_GetPos(HELE hEle);
HELE XSliderBar_GetButton(HELE hEle);
void XSliderBar_SetImage(HELE hEle, HIMAGE hImage);
void XSliderBar_SetImage2(HELE hEle, HIMAGE hImage);

// Images: a path relative to the working directory or absolute, '\\' or '/' separated,
// each component matched without regard to case. Null when the file is missing or no
// image; images live as long as the process (a path is loaded once).
HIMAGE XImage_LoadFile(const wchar_t* pPath, bool bStretch = true);

// Menus: items chosen reach the owner window's XWM_MENUSELECT handlers. A menu is freed
// once its popup has closed.
HMENUX XMenu_Create();
void XMenu_AddItem(HMENUX hMenu, int id, const wchar_t* pText, int parentId = -1, int flags = 0);
// Pops the menu up at a screen point, for the owner window's handle.
bool XMenu_Popup(HMENUX hMenu, platform::WindowHandle hWndOwner, int x, int y, HELE hParentEle = nullptr,
                 int position = 0);

namespace platform::toolkit {

struct Size {
    int width = 0;
    int height = 0;
};

// A rectangle of the screen (all monitors together), by its top-left corner and size.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The primary monitor's size; its work area (the part panels leave free, from the window
// manager's _NET_WORKAREA) in screen coordinates, and that work area's height. A primary
// monitor need not lie at (0, 0).
Size screenSize();
ScreenRect workArea();
int workAreaHeight();

// The whole area of the monitor that holds (most of) a top-level window; the primary one
// when the window lies on none.
ScreenRect monitorOf(HWINDOW hWindow);

// Full screen: sets the hint and, for windows managers that ignore it and for none at all,
// moves and resizes the window to the monitor that holds it (on) itself. Leaving it only
// clears the hint; the caller puts its saved rectangle back.
void setFullScreen(HWINDOW hWindow, bool bOn);

// Brings a top-level window forward: restored when iconified, raised and given the focus.
void bringToFront(HWINDOW hWindow);

// Closes a window at once, without asking its close button; its elements and child
// windows go with it.
void destroyWindow(HWINDOW hWindow);

// A point of a top-level window (its whole area, caption included, as the native
// window's client area) to screen coordinates.
XcPoint windowToScreen(HWINDOW hWindow, XcPoint point);

// What an element shows now, for tests and assistive tools: its text, whether it is shown
// and enabled, and a button's image of a state (0 normal, 1 hover, 2 pressed, 3 disabled).
std::wstring elementText(HELE hEle);
bool elementShown(HELE hEle);
bool elementEnabled(HELE hEle);
HIMAGE buttonImage(HELE hEle, int state);

// The toolkit window whose handle (XID) this is, or null.
HWINDOW windowFromHandle(platform::WindowHandle handle);

bool onUiThread();

// A modal window (a message box, a dialog, a cover) runs its loop now.
bool modalOpen();

// Runs `handler` on the UI thread, from the loop, each time one of the signals arrives
// (SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2 or SIGWINCH) instead of their default action.
void onSignal(int signal, std::function<void()> handler);

// Waits until `done` holds or `limit` passes. On the UI thread it serves the calls other
// threads queue for it meanwhile (nothing else: no input, no posted messages), so a thread
// it waits for can still finish its toolkit calls. Returns done().
bool waitServingCalls(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Turns the whole loop (input, posted messages, queued calls) on the UI thread until `done`
// holds or `limit` passes; for start-up steps and tests. Returns done().
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace platform::toolkit
