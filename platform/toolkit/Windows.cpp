// Top-level and child windows: creation, the self-drawn caption and frame, geometry,
// showing, handlers and the registration of each window's handle for posted messages.
#include <gdk/gdkx.h>

#include "platform/toolkit/Internal.h"
#include "platform/toolkit/Plane.h"

namespace platform::toolkit::detail {

namespace {

// Height of the self-drawn caption band; a window gets it only with XC_SY_CAPTION, otherwise its
// captionHeight is 0 and the client plane starts at the top.
constexpr int kCaptionHeight = 35;
// Every caption button has this size; layoutCaptionButtons sets them side by side from the right
// border inwards.
constexpr int kSysButtonWidth = 28;
constexpr int kSysButtonHeight = 24;
constexpr XcColor kCaptionColor = 0x2B2B2B;

// Maps each registered X window id to its window, for windowFromHandle. registerHandle fills it
// and onDestroyed erases both a window and its child windows. The map is allocated once and never
// deleted.
std::map<WindowHandle, HWINDOW>& byHandle() {
    static auto* windows = new std::map<WindowHandle, HWINDOW>;
    return *windows;
}

// A child window only asks for its size. A top-level window sizes its root plane to the whole
// window and puts the client plane at (left border, captionHeight), sized to what the left, right
// and bottom borders and the caption leave. Example: 400 x 300, caption 35, all borders 1: client
// at (1, 35), 398 x 264. The caption buttons depend on the width, so they are laid out again.
void updateGeometry(HWINDOW window) {
    if (window->child) {
        gtk_widget_set_size_request(window->gtk, window->width, window->height);
        return;
    }
    gtk_widget_set_size_request(window->root, window->width, window->height);
    const int clientWidth = std::max(0, window->width - window->borders[0] - window->borders[2]);
    const int clientHeight = std::max(0, window->height - window->captionHeight - window->borders[3]);
    gtk_fixed_move(GTK_FIXED(window->root), window->client, window->borders[0], window->captionHeight);
    gtk_widget_set_size_request(window->client, clientWidth, clientHeight);
    layoutCaptionButtons(window);
}

// Draw handler of a top-level window's root plane. Returning FALSE lets GTK go on to draw the
// root's children (the client plane and caption buttons) over this background.
gboolean drawWindow(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* window = static_cast<HWINDOW>(data);
    if (!isLive(window)) return FALSE;
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    // sendToProc returns 0 when no procedure is set, so by default the toolkit paints background,
    // caption and frame; a procedure that returns nonzero for WM_ERASEBKGND takes over all three.
    if (sendToProc(window, 20 /* WM_ERASEBKGND */, 0, 0) == 0) {
        setSourceColor(cr, window->bkColor);
        cairo_paint(cr);
        if (window->captionHeight > 0) {
            // The clip keeps a caption image inside the band; save and restore drop the clip
            // before the frame is drawn.
            cairo_save(cr);
            cairo_rectangle(cr, 0, 0, width, window->captionHeight);
            cairo_clip(cr);
            if (window->captionImage) {
                paintImage(cr, window->captionImage->pixbuf, width, window->captionHeight);
            } else {
                setSourceColor(cr, kCaptionColor);
                cairo_paint(cr);
            }
            cairo_restore(cr);
        }
        // The frame: its bands in the inner colour, its outermost pixel in the outer one.
        const auto& b = window->borders;
        // Left, top, right and bottom bands with widths borders[0..3], filled in one pass; a band
        // of width 0 adds nothing.
        setSourceColor(cr, window->innerStroke);
        cairo_rectangle(cr, 0, 0, b[0], height);
        cairo_rectangle(cr, 0, 0, width, b[1]);
        cairo_rectangle(cr, width - b[2], 0, b[2], height);
        cairo_rectangle(cr, 0, height - b[3], width, b[3]);
        cairo_fill(cr);
        // The half-pixel offset puts the 1-pixel stroke exactly on the outermost row and column.
        // With no border at all no stroke is drawn.
        if (b[0] + b[1] + b[2] + b[3] > 0) {
            setSourceColor(cr, window->outerStroke);
            cairo_set_line_width(cr, 1);
            cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
            cairo_stroke(cr);
        }
    }
    // WM_PAINT is sent whether or not the default painting ran.
    sendToProc(window, 15 /* WM_PAINT */, 0, 0);
    return FALSE;
}

// A child window paints nothing: what shows there is the engine's; the procedure may
// repaint it.
gboolean drawChild(GtkWidget*, cairo_t*, gpointer data) {
    auto* window = static_cast<HWINDOW>(data);
    // TRUE even for a window no longer live, so GTK draws nothing there either.
    if (!isLive(window)) return TRUE;
    sendToProc(window, 20 /* WM_ERASEBKGND */, 0, 0);
    sendToProc(window, 15 /* WM_PAINT */, 0, 0);
    return TRUE;
}

// The window manager's close is the close button's click.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    // A nonzero result from the close button's click handler vetoes the close. Returning TRUE in
    // every live case stops GTK's default destroy: closeWindow decides, and for a modal window it
    // ends the modal loop instead of destroying.
    auto* window = static_cast<HWINDOW>(data);
    if (!isLive(window)) return FALSE;
    if (window->closeButton && runEvent(window->closeButton, XE_BNCLICK, 0) != 0) return TRUE;
    closeWindow(window);
    return TRUE;
}

// Idle callback that deletes the window object once the current destroy handling has returned; by
// then isLive is already false, so callbacks still holding the pointer bail out.
gboolean freeWindowLater(gpointer data) {
    delete static_cast<HWINDOW>(data);
    return G_SOURCE_REMOVE;
}

// Teardown of a top-level window. removeLive comes first so anything reached during the teardown
// treats the window as gone. Its child windows have no destroy handler of their own; they are
// unregistered and freed here, and a child already gone is skipped by the isLive check.
void onDestroyed(GtkWidget*, gpointer data) {
    auto* window = static_cast<HWINDOW>(data);
    if (!isLive(window)) return;
    removeLive(window);
    MessageLoop::instance().unregisterWindow(window->xid);
    byHandle().erase(window->xid);
    removeInputOnly(window);
    removeTimers(window);
    for (HWINDOW child : window->children) {
        if (isLive(child)) {
            removeTimers(child);
            removeLive(child);
            MessageLoop::instance().unregisterWindow(child->xid);
            byHandle().erase(child->xid);
            g_idle_add(freeWindowLater, child);
        }
    }
    // Only child windows are in a parent's children list; for a top-level window this erase finds
    // nothing.
    if (window->parent && isLive(window->parent)) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    // Cleared so later closeWindow or destroyWindow calls do not destroy the widget a second time.
    window->gtk = nullptr;
    if (window->loop || window->finished) endModal(window, XMB_CANCEL);
    // Only non-modal top-level windows are counted (see createTopLevel), so only they decrement.
    // When the last one goes, gtk_main is left and XRunXCGUI returns; the level check skips the
    // quit when no main loop is running.
    if (!window->child && !window->modal && --g_topLevels == 0 && gtk_main_level() > 0) gtk_main_quit();
    g_idle_add(freeWindowLater, window);
}

// Dragging the caption moves the window, with or without a window manager.
gboolean onRootButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<HWINDOW>(data);
    // Events delivered to another GdkWindow inside the root (a child with its own native window)
    // are not a caption drag.
    if (!isLive(window) || event->button != 1 || event->window != gtk_widget_get_window(widget)) return FALSE;
    // A drag starts only with XC_SY_DRAG_WINDOW and a press inside the caption band; the pointer
    // and window positions at the press are kept for onRootMotion.
    if (event->type == GDK_BUTTON_PRESS && (window->style & XC_SY_DRAG_WINDOW) && event->y < window->captionHeight) {
        window->dragging = true;
        window->dragX = static_cast<int>(event->x_root);
        window->dragY = static_cast<int>(event->y_root);
        gtk_window_get_position(GTK_WINDOW(window->gtk), &window->dragWinX, &window->dragWinY);
    } else if (event->type == GDK_BUTTON_RELEASE) {
        window->dragging = false;
    }
    // FALSE lets other handlers still see the click.
    return FALSE;
}

gboolean onRootMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* window = static_cast<HWINDOW>(data);
    if (!isLive(window) || !window->dragging) return FALSE;
    // New position = window position at the press + pointer movement since. Example: window at
    // (100, 50), press at (300, 70), pointer now at (320, 90): the window moves to (120, 70).
    gtk_window_move(GTK_WINDOW(window->gtk), window->dragWinX + static_cast<int>(event->x_root) - window->dragX,
                    window->dragWinY + static_cast<int>(event->y_root) - window->dragY);
    return FALSE;
}

HELE makeCaptionButton(HWINDOW window, const char* glyph) {
    // Created at (0, 0); layoutCaptionButtons gives it its real place.
    HELE button = createElement(ElementKind::Button, 0, 0, kSysButtonWidth, kSysButtonHeight, nullptr, glyph);
    button->placeholder = glyph;
    button->textColor = 0xFFFFFF;
    button->bkTransparent = true;
    button->fontSize = 14;
    // Not focusable, so clicking close or minimize leaves the keyboard focus where it was.
    gtk_widget_set_can_focus(button->widget, FALSE);
    restyleButton(button);
    placeElement(button, window, true);
    return button;
}

// Registering an id again replaces the earlier window for it. The forwarder checks isLive on each
// message, so messages reaching a destroyed window return 0 instead of calling its procedure.
void registerHandle(HWINDOW window) {
    byHandle()[window->xid] = window;
    MessageLoop::instance().registerWindow(
        window->xid, [window](WindowHandle, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
            return static_cast<std::intptr_t>(isLive(window) ? sendToProc(window, message, wParam, lParam) : 0);
        });
}

}  // namespace

HWINDOW createTopLevel(int x, int y, int cx, int cy, const std::string& title, HWINDOW parent, int style,
                       bool modal) {
    auto* window = new XcWindow;
    window->style = style;
    window->modal = modal;
    window->parent = parent;
    window->title = title;
    window->width = cx;
    window->height = cy;
    // Caption and a 1-pixel frame on every side come only from the style bits; XWnd_SetBorderSize
    // can change the frame later.
    window->captionHeight = (style & XC_SY_CAPTION) ? kCaptionHeight : 0;
    const int border = (style & XC_SY_BORDER) ? 1 : 0;
    window->borders = {border, border, border, border};

    window->gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(window->gtk);
    // The window manager draws no decoration: drawWindow draws caption and frame itself.
    gtk_window_set_decorated(gtkWindow, FALSE);
    gtk_window_set_title(gtkWindow, title.c_str());
    // Only an XC_SY_MAIN_WINDOW window appears in the taskbar.
    gtk_window_set_skip_taskbar_hint(gtkWindow, !(style & XC_SY_MAIN_WINDOW));
    gtk_widget_set_app_paintable(window->gtk, TRUE);
    if (parent) gtk_window_set_transient_for(gtkWindow, GTK_WINDOW(parent->gtk));
    if (parent && !modal) {
        // An owned window shows something beside its owner: it closes with it and leaves the
        // keyboard focus where it is.
        gtk_window_set_destroy_with_parent(gtkWindow, TRUE);
        gtk_window_set_accept_focus(gtkWindow, FALSE);
        gtk_window_set_focus_on_map(gtkWindow, FALSE);
    }
    // Tag read by windowOfWidget and elementOfWidget to find the window from any widget inside it.
    g_object_set_data(G_OBJECT(window->gtk), "xc-window", window);

    // The root plane fills the window; the client plane sits inside it, moved and sized by
    // updateGeometry.
    window->root = newPlane();
    window->client = newPlane();
    gtk_container_add(GTK_CONTAINER(window->gtk), window->root);
    gtk_fixed_put(GTK_FIXED(window->root), window->client, 0, 0);
    gtk_widget_show(window->root);
    gtk_widget_show(window->client);

    g_signal_connect(window->root, "draw", G_CALLBACK(drawWindow), window);
    g_signal_connect(window->root, "button-press-event", G_CALLBACK(onRootButton), window);
    g_signal_connect(window->root, "button-release-event", G_CALLBACK(onRootButton), window);
    g_signal_connect(window->root, "motion-notify-event", G_CALLBACK(onRootMotion), window);
    g_signal_connect(window->gtk, "delete-event", G_CALLBACK(onDeleteEvent), window);
    g_signal_connect(window->gtk, "destroy", G_CALLBACK(onDestroyed), window);

    // Marked live before caption buttons are placed, geometry is set and the widget is realized,
    // so handlers reached from here on do not treat the window as gone.
    addLive(window);
    if (style & XC_SY_CLOSE) window->closeButton = makeCaptionButton(window, "\u2715");
    if (style & XC_SY_MINIMIZE) window->minButton = makeCaptionButton(window, "\u2014");
    updateGeometry(window);
    gtk_window_move(gtkWindow, x, y);
    gtk_window_set_default_size(gtkWindow, cx, cy);
    gtk_window_resize(gtkWindow, cx, cy);
    // Realizing creates the native window; its X id exists only after this and registerHandle
    // needs it.
    gtk_widget_realize(window->gtk);
    window->xid = gdk_x11_window_get_xid(gtk_widget_get_window(window->gtk));
    registerHandle(window);
    // Modal windows are left out of the top-level count, so closing one never ends gtk_main.
    if (!modal) ++g_topLevels;
    return window;
}

// Walks up from the widget; the nearest tagged ancestor wins, so a widget inside a child window
// yields the child window, not its parent. Null when none is tagged.
HWINDOW windowOfWidget(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (auto* window = static_cast<HWINDOW>(g_object_get_data(G_OBJECT(widget), "xc-window"))) return window;
    }
    return nullptr;
}

// Stops at the first window on the way up, so an element that holds a window is never returned for
// widgets inside that window.
HELE elementOfWidget(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (g_object_get_data(G_OBJECT(widget), "xc-window")) return nullptr;
        if (auto* element = static_cast<HELE>(g_object_get_data(G_OBJECT(widget), "xc-element"))) return element;
    }
    return nullptr;
}

// Close sits rightmost, minimize to its left, 4 pixels in from the right border and vertically
// centred in the caption but never above the top border. Example: width 400, borders 1, caption
// 35: y = max(1, 5) = 5, close 367..395, minimize 339..367. The rect is always updated; the widget
// moves only once it has a parent.
void layoutCaptionButtons(HWINDOW window) {
    int right = window->width - window->borders[2] - 4;
    const int y = std::max(window->borders[1], (window->captionHeight - kSysButtonHeight) / 2);
    for (HELE button : {window->closeButton, window->minButton}) {
        if (!button) continue;
        right -= kSysButtonWidth;
        button->rect = {right, y, right + kSysButtonWidth, y + kSysButtonHeight};
        if (gtk_widget_get_parent(button->widget)) gtk_fixed_move(GTK_FIXED(window->root), button->widget, right, y);
    }
}

// A modal window is ended with XMB_CANCEL rather than destroyed; the destroy then follows from
// endModal, if at all.
void closeWindow(HWINDOW window) {
    if (window->modal) {
        endModal(window, XMB_CANCEL);
    } else if (window->gtk) {
        gtk_widget_destroy(window->gtk);
    }
}

// Unlike closeWindow this destroys modal windows too; it does nothing once gtk is null, which
// onDestroyed sets for top-level windows.
void destroyWindow(HWINDOW window) {
    if (window->gtk) gtk_widget_destroy(window->gtk);
}

int sendToProc(HWINDOW window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!window->proc) return 0;
    XWndProc proc = window->proc;  // the procedure may replace itself
    return proc(window, message, wParam, lParam);
}

// Handlers run in registration order and the first nonzero result stops the rest and gives 1. The
// list is copied, so a handler that registers more handlers for this message does not disturb the
// loop.
int runWindowMessage(HWINDOW window, int message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto found = window->messages.find(message);
    if (found == window->messages.end()) return 0;
    const auto handlers = found->second;
    for (const auto& handler : handlers) {
        if (handler(window, wParam, lParam) != 0) return 1;
    }
    return 0;
}

void showTopLevel(HWINDOW window);

// Width and height are clamped to at least 1. Example: {10, 20, 10, 50} gives 1 x 30. A child
// window is moved inside its parent's root plane, so its position counts from the parent's outer
// corner, caption and border included.
void setWindowRect(HWINDOW window, const XcRect& rect) {
    window->width = std::max(1, rect.right - rect.left);
    window->height = std::max(1, rect.bottom - rect.top);
    if (window->child) {
        if (window->parent && isLive(window->parent))
            gtk_fixed_move(GTK_FIXED(window->parent->root), window->gtk, rect.left, rect.top);
        updateGeometry(window);
        return;
    }
    updateGeometry(window);
    // Without a window manager the requests take effect as made.
    gtk_window_move(GTK_WINDOW(window->gtk), rect.left, rect.top);
    gtk_window_resize(GTK_WINDOW(window->gtk), window->width, window->height);
}

}  // namespace platform::toolkit::detail

using namespace platform::toolkit::detail;
using platform::WindowHandle;

HWINDOW XWnd_CreateWindow(int x, int y, int cx, int cy, const wchar_t* pTitle, WindowHandle hWndParent, int XCStyle) {
    // The title is converted on the calling thread before invoke.
    const std::string title = toUtf8(pTitle);
    return invoke([=] {
        // A handle of 0 means no parent; an unknown handle also gives a window without parent.
        HWINDOW parent = hWndParent ? platform::toolkit::windowFromHandle(hWndParent) : nullptr;
        return createTopLevel(x, y, cx, cy, title, parent, XCStyle, false);
    });
}

HWINDOW XWnd_CreateWindowEx(unsigned long, const wchar_t*, const wchar_t* pTitle, unsigned long, int x, int y, int cx,
                            int cy, WindowHandle hWndParent, int XCStyle) {
    const std::string title = toUtf8(pTitle);
    return invoke([=]() -> HWINDOW {
        // The parent must be a registered top-level window; a child of a child window is refused
        // with null.
        HWINDOW parent = platform::toolkit::windowFromHandle(hWndParent);
        if (!parent || parent->child) return nullptr;
        auto* window = new XcWindow;
        window->child = true;
        window->parent = parent;
        window->style = XCStyle;
        window->title = title;
        window->width = cx;
        window->height = cy;
        // The X drawing area and its events: a drawing area gets no button or motion events unless
        // asked for.
        window->bkColor = 0;
        window->gtk = gtk_drawing_area_new();
        gtk_widget_set_app_paintable(window->gtk, TRUE);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_set_double_buffered(window->gtk, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_add_events(window->gtk, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        g_object_set_data(G_OBJECT(window->gtk), "xc-window", window);
        g_signal_connect(window->gtk, "draw", G_CALLBACK(drawChild), window);
        gtk_widget_set_size_request(window->gtk, cx, cy);
        // Placed in the parent's root plane, not its client plane, at (x, y) from the parent's
        // outer corner. Child windows are not counted as top-level windows.
        gtk_fixed_put(GTK_FIXED(parent->root), window->gtk, x, y);
        addLive(window);
        parent->children.push_back(window);
        // A native window of its own, known to the X server before anyone draws into it.
        gtk_widget_realize(window->gtk);
        GdkWindow* gdkWindow = gtk_widget_get_window(window->gtk);
        // Without this GTK could draw the widget inside its parent's native window, and the X id
        // would not be the child's own.
        gdk_window_ensure_native(gdkWindow);
        window->xid = gdk_x11_window_get_xid(gdkWindow);
        gdk_display_sync(gdk_window_get_display(gdkWindow));
        registerHandle(window);
        return window;
    });
}

WindowHandle XWnd_GetHWnd(HWINDOW hWindow) {
    // 0 for a handle that is no longer live.
    return invoke([=]() -> WindowHandle { return isLive(hWindow) ? hWindow->xid : 0; });
}

// Any command other than XC_SW_HIDE shows the window. The work is posted, so from another thread
// it happens after this returns.
void XWnd_ShowWindow(HWINDOW hWindow, int nCmdShow) {
    post([=] {
        if (!isLive(hWindow)) return;
        if (nCmdShow == XC_SW_HIDE) {
            gtk_widget_hide(hWindow->gtk);
            if (!hWindow->child) removeInputOnly(hWindow);
        } else if (hWindow->child) {
            gtk_widget_show(hWindow->gtk);
            // A size set while hidden is not laid out by the show alone: ask for it again.
            updateGeometry(hWindow);
            gtk_widget_queue_resize(hWindow->gtk);
        } else {
            showTopLevel(hWindow);
        }
    });
}

void XWnd_SetUserData(HWINDOW hWindow, void* pData) {
    post([=] {
        if (isLive(hWindow)) hWindow->userData = pData;
    });
}

void* XWnd_GetUserData(HWINDOW hWindow) {
    return invoke([=]() -> void* { return isLive(hWindow) ? hWindow->userData : nullptr; });
}

// The third argument is ignored, and so are child windows, which have no GtkWindow.
void XWnd_SetIcon(HWINDOW hWindow, HIMAGE hImage, bool) {
    post([=] {
        if (isLive(hWindow) && hImage && !hWindow->child) gtk_window_set_icon(GTK_WINDOW(hWindow->gtk), hImage->pixbuf);
    });
}

void XWnd_SetImageCaption(HWINDOW hWindow, HIMAGE hImage) {
    post([=] {
        // A null image is ignored, so the caption image can be replaced but not removed here.
        if (!isLive(hWindow) || !hImage) return;
        hWindow->captionImage = hImage;
        if (hWindow->root) gtk_widget_queue_draw(hWindow->root);
    });
}

// Only the first colour is used; the second is ignored. The outer colour setter below works the
// same way.
void XWnd_SetBorderStrokeInnerColor(HWINDOW hWindow, XcColor color1, XcColor) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->innerStroke = color1;
        if (hWindow->root) gtk_widget_queue_draw(hWindow->root);
    });
}

void XWnd_SetBorderStrokeOuterColor(HWINDOW hWindow, XcColor color1, XcColor) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->outerStroke = color1;
        if (hWindow->root) gtk_widget_queue_draw(hWindow->root);
    });
}

// Negative sizes become 0. Child windows have no frame and are left unchanged.
void XWnd_SetBorderSize(HWINDOW hWindow, int left, int top, int right, int bottom) {
    post([=] {
        if (!isLive(hWindow) || hWindow->child) return;
        hWindow->borders = {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
        updateGeometry(hWindow);
        gtk_widget_queue_draw(hWindow->root);
    });
}

// A child window stores the colour, but drawChild never paints it.
void XWnd_SetBkColor(HWINDOW hWindow, XcColor color) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->bkColor = color;
        if (hWindow->root) gtk_widget_queue_draw(hWindow->root);
    });
}

// Null when the window was created without XC_SY_CLOSE; the minimize getter likewise needs
// XC_SY_MINIMIZE.
HELE XWnd_GetButtonClose(HWINDOW hWindow) {
    return invoke([=]() -> HELE { return isLive(hWindow) ? hWindow->closeButton : nullptr; });
}

HELE XWnd_GetButtonMin(HWINDOW hWindow) {
    return invoke([=]() -> HELE { return isLive(hWindow) ? hWindow->minButton : nullptr; });
}

// Places the element with the same call the caption buttons use; refused for dead handles and
// child windows.
bool XWnd_AddEleNC(HWINDOW hWindow, HELE hEle) {
    return invoke([=] {
        if (!isLive(hWindow) || !isLive(hEle) || hWindow->child) return false;
        placeElement(hEle, hWindow, true);
        return true;
    });
}

int XWnd_GetCaptionHeight(HWINDOW hWindow) {
    return invoke([=] { return isLive(hWindow) ? hWindow->captionHeight : 0; });
}

// The rect has origin (0, 0) and the size updateGeometry gives the client plane; a child window is
// all client.
bool XWnd_GetClientRect(HWINDOW hWindow, XcRect* pRect) {
    if (!pRect) return false;
    return invoke([=] {
        if (!isLive(hWindow)) return false;
        const auto& b = hWindow->borders;
        *pRect = hWindow->child ? XcRect{0, 0, hWindow->width, hWindow->height}
                                : XcRect{0, 0, std::max(0, hWindow->width - b[0] - b[2]),
                                        std::max(0, hWindow->height - hWindow->captionHeight - b[3])};
        return true;
    });
}

// Only the left border width: the x offset of the client plane in the window.
int XWnd_GetClientLeft(HWINDOW hWindow) {
    return invoke([=] { return isLive(hWindow) ? hWindow->borders[0] : 0; });
}

// For a child window the position is read from its parent's GtkFixed child properties, which hold
// the position asked for even before any allocation; the size always comes from the stored width
// and height.
bool XWnd_GetWindowRect(HWINDOW hWindow, XcRect* pRect) {
    if (!pRect) return false;
    return invoke([=] {
        if (!isLive(hWindow)) return false;
        int x = 0, y = 0;
        if (hWindow->child) {
            GtkAllocation allocation;
            gtk_widget_get_allocation(hWindow->gtk, &allocation);
            x = allocation.x;
            y = allocation.y;
            if (hWindow->parent && isLive(hWindow->parent)) {
                gtk_container_child_get(GTK_CONTAINER(hWindow->parent->root), hWindow->gtk, "x", &x, "y", &y,
                                        nullptr);
            }
        } else {
            gtk_window_get_position(GTK_WINDOW(hWindow->gtk), &x, &y);
        }
        *pRect = {x, y, x + hWindow->width, y + hWindow->height};
        return true;
    });
}

void XWnd_SetWindowRect(HWINDOW hWindow, const XcRect* pRect) {
    if (!pRect) return;
    // Copied so the posted call never reads through the caller's pointer.
    const XcRect rect = *pRect;
    post([=] {
        if (isLive(hWindow)) setWindowRect(hWindow, rect);
    });
}

// Keeps the position and clamps the size to at least 1 x 1, as setWindowRect does.
void XWnd_SetWindowSize(HWINDOW hWindow, int cx, int cy) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->width = std::max(1, cx);
        hWindow->height = std::max(1, cy);
        updateGeometry(hWindow);
        if (!hWindow->child) gtk_window_resize(GTK_WINDOW(hWindow->gtk), hWindow->width, hWindow->height);
    });
}

void XWnd_RedrawWnd(HWINDOW hWindow, bool bImmediately) {
    post([=] {
        if (!isLive(hWindow)) return;
        gtk_widget_queue_draw(hWindow->gtk);
        // With bImmediately the queued redraw is processed before returning instead of on the next
        // main loop pass; only a realized widget has a window to process.
        if (bImmediately && gtk_widget_get_realized(hWindow->gtk)) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_process_updates(gtk_widget_get_window(hWindow->gtk), TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    });
}

// Handlers add up; registering the same handler twice runs it twice.
void XWnd_RegisterMessage(HWINDOW hWindow, int message, XWndMessageHandler handler) {
    post([=] {
        if (isLive(hWindow)) hWindow->messages[message].push_back(handler);
    });
}

// Replaces any earlier procedure; there is one per window.
void XWnd_RegisterMsgProc(HWINDOW hWindow, XWndProc proc) {
    post([=] {
        if (isLive(hWindow)) hWindow->proc = proc;
    });
}

namespace platform::toolkit {

HWINDOW windowFromHandle(WindowHandle handle) {
    // Null for an id not registered or already unregistered.
    return detail::invoke([=]() -> HWINDOW {
        auto found = byHandle().find(handle);
        return found == byHandle().end() ? nullptr : found->second;
    });
}

namespace {

// The primary monitor (the first one when none is marked primary), or null.
GdkMonitor* primaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // gdk_display_get_monitor may also give null when the display reports no monitor.
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

ScreenRect toScreenRect(const GdkRectangle& rect) { return ScreenRect{rect.x, rect.y, rect.width, rect.height}; }

// The whole area of the monitor that holds most of a top-level window (the primary one when
// it lies on none). Runs on the UI thread.
ScreenRect monitorArea(HWINDOW hWindow) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* native = gtk_widget_get_window(hWindow->gtk);
    GdkMonitor* monitor = display && native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    if (!monitor) monitor = primaryMonitor();
    // An all-zero rect when no monitor can be found.
    if (!monitor) return ScreenRect{};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return toScreenRect(geometry);
}

}  // namespace

Size screenSize() {
    return detail::invoke([] {
        GdkMonitor* monitor = primaryMonitor();
        if (!monitor) return Size{};
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        return Size{geometry.width, geometry.height};
    });
}

// The primary monitor's work area, as the desktop reports it, rather than its full geometry.
ScreenRect workArea() {
    return detail::invoke([] {
        GdkMonitor* monitor = primaryMonitor();
        if (!monitor) return ScreenRect{};
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        return toScreenRect(area);
    });
}

int workAreaHeight() { return workArea().height; }

ScreenRect monitorOf(HWINDOW hWindow) {
    return detail::invoke([=] {
        // Child windows and dead handles give an empty rect.
        if (!detail::isLive(hWindow) || hWindow->child) return ScreenRect{};
        return monitorArea(hWindow);
    });
}

void setFullScreen(HWINDOW hWindow, bool bOn) {
    detail::post([=] {
        if (!detail::isLive(hWindow) || hWindow->child) return;
        if (!bOn) {
            gtk_window_unfullscreen(GTK_WINDOW(hWindow->gtk));
            return;
        }
        // The monitor is taken before the window moves: the one that holds it now.
        const ScreenRect monitor = monitorArea(hWindow);
        gtk_window_fullscreen(GTK_WINDOW(hWindow->gtk));
        // The stored size is set to the monitor too, so the window fills it even when no window
        // manager acts on the fullscreen request.
        detail::setWindowRect(hWindow, {monitor.x, monitor.y, monitor.x + monitor.width, monitor.y + monitor.height});
    });
}

void bringToFront(HWINDOW hWindow) {
    detail::post([=] {
        if (!detail::isLive(hWindow) || hWindow->child) return;
        // Restored first so that presenting also works for a minimized window.
        gtk_window_deiconify(GTK_WINDOW(hWindow->gtk));
        gtk_window_present(GTK_WINDOW(hWindow->gtk));
    });
}

// Posted; a handle already dead by the time it runs is ignored.
void destroyWindow(HWINDOW hWindow) {
    detail::post([=] {
        if (detail::isLive(hWindow)) detail::destroyWindow(hWindow);
    });
}

// Adds the window's position to a point taken from its outer corner. For a child window or a dead
// handle nothing is added and the point comes back unchanged.
XcPoint windowToScreen(HWINDOW hWindow, XcPoint point) {
    return detail::invoke([=] {
        int x = 0, y = 0;
        if (detail::isLive(hWindow) && !hWindow->child) gtk_window_get_position(GTK_WINDOW(hWindow->gtk), &x, &y);
        return XcPoint{x + point.x, y + point.y};
    });
}

}  // namespace platform::toolkit
