// What the toolkit's files share: the window and element records behind the handles, the
// registry of live handles, and the carrying of calls to the UI thread.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/toolkit/Toolkit.h"

struct XcImage {
    GdkPixbuf* pixbuf = nullptr;
    std::string path;  // the resolved file, for CSS
};

struct XcFont {
    int size = 12;
};

enum class ElementKind { Plain, Button, Check, Radio, Static, Picture, Gif, Slider };

// An element: a widget placed in a window's client area (or caption), its look and its
// handlers. Buttons are GTK buttons styled through their own CSS; everything else is a
// plane (see Plane.h) the element draws itself.
struct XcElement {
    ElementKind kind = ElementKind::Plain;
    GtkWidget* widget = nullptr;
    HWINDOW window = nullptr;
    HELE owner = nullptr;  // the slider of a thumb
    XcRect rect{};          // x, y, right, bottom in its placement's coordinates
    bool nonClient = false;
    void* userData = nullptr;

    XcColor bkColor = 0xFFFFFF;
    bool bkTransparent = false;
    bool bkSet = false;
    bool border = false;
    XcColor borderColor = 0x808080;
    XcColor textColor = 0x000000;
    int fontSize = 12;
    bool mouseThrough = false;
    bool handCursor = false;

    std::map<int, std::vector<XEventHandler>> events;
    std::map<int, std::vector<XEleMessageHandler>> messages;

    // Buttons: images for normal, hover, pressed, disabled; the CSS that shows them.
    std::array<HIMAGE, 4> images{};
    GtkCssProvider* css = nullptr;
    std::string placeholder;  // a caption button's glyph until it gets an image
    bool settingCheck = false;

    // Statics.
    std::string text;
    int align = 0;

    // Pictures and animated pictures.
    HIMAGE image = nullptr;
    GdkPixbufAnimation* animation = nullptr;
    GdkPixbufAnimationIter* frame = nullptr;
    guint frameTimer = 0;

    // Sliders.
    int range = 100;
    int pos = 0;
    HELE thumb = nullptr;
    HIMAGE track = nullptr;
    HIMAGE fill = nullptr;
    bool dragging = false;
    guint followTimer = 0;
    // Where the thumb was pressed (root x) and the position then: a drag moves the
    // position by the pointer's way from there, so the thumb keeps its place under it.
    double grabRootX = 0;
    int grabPos = 0;
};

struct XcWindow {
    GtkWidget* gtk = nullptr;   // the GtkWindow, or the child window's drawing area
    GtkWidget* root = nullptr;  // plane over the whole window (top-level only)
    GtkWidget* client = nullptr;  // plane of the client area (top-level only)
    HWINDOW parent = nullptr;     // the window a child window lives in
    bool child = false;
    bool modal = false;
    int style = 0;
    platform::WindowHandle xid = 0;
    std::string title;
    void* userData = nullptr;

    int width = 0;
    int height = 0;
    int captionHeight = 0;
    std::array<int, 4> borders{};  // left, top, right, bottom
    XcColor innerStroke = 0x363636;
    XcColor outerStroke = 0x202020;
    XcColor bkColor = 0xFFFFFF;
    HIMAGE captionImage = nullptr;
    HELE closeButton = nullptr;
    HELE minButton = nullptr;
    std::vector<HELE> elements;
    std::vector<HWINDOW> children;
    GtkWidget* firstRadio = nullptr;

    XWndProc proc;
    std::map<int, std::vector<XWndMessageHandler>> messages;
    std::map<unsigned int, guint> timers;  // timer id to its GLib source

    bool leftDown = false;
    HWINDOW focusChild = nullptr;  // the child window clicked last: keys go to it first
    bool dragging = false;
    int dragX = 0, dragY = 0, dragWinX = 0, dragWinY = 0;

    int transparentFlag = 0;
    int alpha = 255;
    unsigned long inputOnly = 0;  // the X window standing in for a see-through window

    // Modal state: a nested loop for a modal run by the UI thread itself; for one run by
    // another thread, the call that gives that thread its result.
    GMainLoop* loop = nullptr;
    std::function<void(int)> finished;
    bool ended = false;
    int result = 0;
};

namespace platform::toolkit::detail {

// Live handles: an operation on a handle that has gone (a window closed meanwhile) is
// ignored. Touched on the UI thread only.
void addLive(const void* handle);
void removeLive(const void* handle);
bool isLive(const void* handle);

// Runs `call` on the UI thread after everything queued before it; the caller goes on.
// On the UI thread (or before XInitXCGUI) it runs at once.
void post(std::function<void()> call);

// Runs `call` on the UI thread and returns its result.
template <class Call>
auto invoke(Call&& call) -> std::invoke_result_t<Call> {
    using Result = std::invoke_result_t<Call>;
    if (onUiThread()) return call();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Call>(call));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
}

// Top-level windows open; XRunXCGUI returns when the last one closes.
extern int g_topLevels;

// Starts the call queue's and the message loop's sources on the default main context.
void startUiThread();

// Window internals used across files.
HWINDOW windowOfWidget(GtkWidget* widget);  // the innermost toolkit window holding it
HELE elementOfWidget(GtkWidget* widget);    // the innermost element holding it (or null)
HWINDOW createTopLevel(int x, int y, int cx, int cy, const std::string& title, HWINDOW parent, int style,
                       bool modal);
void setWindowRect(HWINDOW window, const XcRect& rect);
void showTopLevel(HWINDOW window);  // shown, or input-only when see-through without compositor
void layoutCaptionButtons(HWINDOW window);
void destroyWindow(HWINDOW window);
void endModal(HWINDOW window, int result);
int sendToProc(HWINDOW window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);
int runWindowMessage(HWINDOW window, int message, std::uintptr_t wParam, std::intptr_t lParam);
int runEvent(HELE element, int type, int iParam);
int runElementMessage(HELE element, int message, unsigned int flags, XcPoint point);
void closeWindow(HWINDOW window);  // the close button's default action
void installEventHook();
void applyOpacity(HWINDOW window);
void removeInputOnly(HWINDOW window);
void removeTimers(HWINDOW window);

// Element internals.
HELE createElement(ElementKind kind, int x, int y, int cx, int cy, HWINDOW parent, const std::string& text);
void placeElement(HELE element, HWINDOW window, bool nonClient);
void restyleButton(HELE element);
void freeElement(HELE element);

// Text, colours, images.
std::string toUtf8(const wchar_t* text);
void setSourceColor(cairo_t* cr, XcColor color);
std::string cssColor(XcColor color);
PangoFontDescription* fontOf(int pixelSize);  // caller frees
void paintImage(cairo_t* cr, GdkPixbuf* pixbuf, double width, double height);
// Resolves a path against the working directory, each component without regard to case;
// empty when nothing matches.
std::string resolvePath(const std::string& path);

}  // namespace platform::toolkit::detail
