// Modal windows with nested loops, and the opacity of top-level windows: translucent under
// a compositor, else opaque, or input-only when meant to be nearly invisible.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/toolkit/Internal.h"

namespace platform::toolkit::detail {

namespace {

// Below this alpha a window without a compositor would hide more than it is meant to.
constexpr int kInputOnlyBelow = 128;

// Translucent only with a non-zero flag and alpha below 255; flag 1 with alpha 255 stays opaque.
bool seeThrough(HWINDOW window) { return window->transparentFlag != 0 && window->alpha < 255; }

bool composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }

// An invisible window over the area that swallows the pointer's clicks.
void showInputOnly(HWINDOW window) {
    // A non-zero XID means the input-only window already exists, so none is created twice.
    if (window->inputOnly) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window->gtk), &x, &y);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps the window manager from moving or decorating it, so it covers
    // exactly the GTK window's position and size.
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    window->inputOnly = XCreateWindow(display, DefaultRootWindow(display), x, y, window->width, window->height, 0,
                                      CopyFromParent, InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask,
                                      &attributes);
    XMapRaised(display, window->inputOnly);
    XFlush(display);
}

}  // namespace

void removeInputOnly(HWINDOW window) {
    // The XID is zeroed after destruction, so repeated calls from endModal and XModalWnd_DoModal
    // do nothing.
    if (!window->inputOnly) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XDestroyWindow(display, window->inputOnly);
    XFlush(display);
    window->inputOnly = 0;
}

void applyOpacity(HWINDOW window) {
    // Child windows keep their opacity untouched.
    if (window->child) return;
    gtk_widget_set_opacity(window->gtk, seeThrough(window) ? window->alpha / 255.0 : 1.0);
}

void showTopLevel(HWINDOW window) {
    applyOpacity(window);
    // With flag 1, alpha 100 and no compositor, only the input-only window appears and the GTK
    // window is not shown. Alpha 200 shows the GTK window with opacity about 0.78.
    if (seeThrough(window) && window->alpha < kInputOnlyBelow && !composited()) {
        showInputOnly(window);
        return;
    }
    gtk_widget_show(window->gtk);
}

void endModal(HWINDOW window, int result) {
    // Only the first end counts: DoOk then DoCancel returns XMB_OK.
    if (window->ended) return;
    window->ended = true;
    window->result = result;
    if (window->gtk) gtk_widget_hide(window->gtk);
    removeInputOnly(window);
    // Quitting the nested loop lets the UI-thread DoModal return and destroy the window.
    if (window->loop) g_main_loop_quit(window->loop);
    if (window->finished) {
        // The callback is taken out before destroyWindow, so it runs after the window is gone,
        // with the result copied beforehand.
        auto finished = std::move(window->finished);
        window->finished = nullptr;
        destroyWindow(window);
        finished(result);
    }
}

}  // namespace platform::toolkit::detail

using namespace platform::toolkit::detail;

HWINDOW XModalWnd_CreateWindow(int cx, int cy, const wchar_t* pTitle, platform::WindowHandle hWndParent, int XCStyle) {
    const std::string title = toUtf8(pTitle);
    return invoke([=] {
        HWINDOW parent = hWndParent ? platform::toolkit::windowFromHandle(hWndParent) : nullptr;
        while (parent && parent->child) parent = parent->parent;
        int x = 0, y = 0, width = 0, height = 0;
        if (parent) {
            gtk_window_get_position(GTK_WINDOW(parent->gtk), &x, &y);
            width = parent->width;
            height = parent->height;
        } else {
            const auto screen = platform::toolkit::screenSize();
            width = screen.width;
            height = screen.height;
        }
        // Centred: a parent at (100, 50) sized 800x600 with cx 400, cy 300 gives (300, 200).
        // Without a parent, the screen size from origin (0, 0) is used.
        HWINDOW window = createTopLevel(x + (width - cx) / 2, y + (height - cy) / 2, cx, cy, title, parent,
                                        XCStyle, true);
        return window;
    });
}

int XModalWnd_DoModal(HWINDOW hWindow) {
    if (!platform::toolkit::onUiThread()) {
        // The UI thread serves the window from its own loop while this thread waits: no
        // nested loop, so modals of several threads end in any order.
        auto result = std::make_shared<std::promise<int>>();
        std::future<int> answer = result->get_future();
        post([=] {
            // Returns 0 for a dead or non-modal window, or one whose modal already runs (loop or
            // finished set).
            if (!isLive(hWindow) || !hWindow->modal || hWindow->loop || hWindow->finished) {
                result->set_value(0);
                return;
            }
            // An end requested before this ran returns its result at once.
            if (hWindow->ended) {
                const int value = hWindow->result;
                removeInputOnly(hWindow);
                destroyWindow(hWindow);
                result->set_value(value);
                return;
            }
            // Instead of a nested loop, endModal fulfils the promise and destroys the window.
            hWindow->finished = [result](int value) { result->set_value(value); };
            gtk_window_set_modal(GTK_WINDOW(hWindow->gtk), TRUE);
            showTopLevel(hWindow);
        });
        // Blocks this thread until endModal or a rejection above sets the value.
        return answer.get();
    }
    return invoke([=] {
        if (!isLive(hWindow) || !hWindow->modal || hWindow->loop || hWindow->finished) return 0;
        if (!hWindow->ended) {
            gtk_window_set_modal(GTK_WINDOW(hWindow->gtk), TRUE);
            showTopLevel(hWindow);
            // The nested loop serves every event on the default context until endModal quits it.
            hWindow->loop = g_main_loop_new(nullptr, FALSE);
            g_main_loop_run(hWindow->loop);
            g_main_loop_unref(hWindow->loop);
            // Cleared so modalOpen and a later DoModal no longer see the modal running.
            hWindow->loop = nullptr;
        }
        const int result = hWindow->result;
        removeInputOnly(hWindow);
        destroyWindow(hWindow);
        return result;
    });
}

void XModalWnd_DoOk(HWINDOW hWindow) {
    post([=] {
        if (isLive(hWindow) && hWindow->modal) endModal(hWindow, XMB_OK);
    });
}

void XModalWnd_DoCancel(HWINDOW hWindow) {
    post([=] {
        if (isLive(hWindow) && hWindow->modal) endModal(hWindow, XMB_CANCEL);
    });
}

namespace platform::toolkit {

bool modalOpen() {
    return invoke([] {
        bool open = false;
        GList* list = gtk_window_list_toplevels();
        // Stops at the first running modal, meaning not ended and with a loop or a finished
        // callback.
        for (GList* item = list; item && !open; item = item->next) {
            HWINDOW window = windowOfWidget(GTK_WIDGET(item->data));
            open = isLive(window) && window->modal && !window->ended && (window->loop || window->finished);
        }
        // Frees only the list, not the windows.
        g_list_free(list);
        return open;
    });
}

}  // namespace platform::toolkit

void XWnd_SetTransparentFlag(HWINDOW hWindow, int flag) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->transparentFlag = flag;
        // applyOpacity only sets the GTK opacity; the input-only window is chosen only when
        // showTopLevel runs.
        applyOpacity(hWindow);
    });
}

void XWnd_SetTransparentAlpha(HWINDOW hWindow, std::uint8_t alpha) {
    post([=] {
        if (!isLive(hWindow)) return;
        hWindow->alpha = alpha;
        applyOpacity(hWindow);
    });
}
