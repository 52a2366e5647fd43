// Input translated into window messages: a hook ahead of GTK's own event handling gives
// each window's procedure the left-button releases (wherever the grab is, a broken grab
// counting as one), the keys and the double clicks; element handlers run from here too.
#include <gdk/gdkkeysyms.h>

#include "platform/toolkit/Internal.h"

namespace platform::toolkit::detail {

namespace {

// Message numbers handed to a window's procedure for key down, key up and left-button release.
constexpr unsigned int kKeyDown = 256;
constexpr unsigned int kKeyUp = 257;
constexpr unsigned int kLeftButtonUp = 514;

// GDK key values as Windows virtual-key codes.
std::uintptr_t virtualKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 13;
    case GDK_KEY_BackSpace: return 8;
    case GDK_KEY_Tab: return 9;
    case GDK_KEY_space: return 32;
    case GDK_KEY_Left: return 37;
    case GDK_KEY_Up: return 38;
    case GDK_KEY_Right: return 39;
    case GDK_KEY_Down: return 40;
    case GDK_KEY_Delete: return 46;
    default: break;
    }
    // F1 to F12 map to 112 to 123; for example, F5 gives 116.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 112 + (keyval - GDK_KEY_F1);
    // Lower-case letters map to their capitals, so 'q' gives 'Q'. Other ASCII values, such as
    // digits, pass unchanged, and anything above 127 keeps its low 16 bits.
    if (keyval >= 'a' && keyval <= 'z') return keyval - 'a' + 'A';
    if (keyval < 128) return keyval;
    return keyval & 0xFFFF;
}

// Null when the event's widget belongs to no live window.
HWINDOW windowOfEvent(GdkEvent* event) {
    GtkWidget* widget = gtk_get_event_widget(event);
    HWINDOW window = widget ? windowOfWidget(widget) : nullptr;
    return isLive(window) ? window : nullptr;
}

// Walks up from a child window to the first window that is not a child, or to one whose parent is
// gone.
HWINDOW topLevelOf(HWINDOW window) {
    while (window && window->child && isLive(window->parent)) window = window->parent;
    return window;
}

// The pointer in the window's client coordinates, packed as x | y << 16.
std::intptr_t clientPoint(HWINDOW window, GdkEvent* event) {
    double rootX = 0, rootY = 0;
    gdk_event_get_root_coords(event, &rootX, &rootY);
    int originX = 0, originY = 0;
    GdkWindow* gdkWindow = window->gtk ? gtk_widget_get_window(window->gtk) : nullptr;
    if (gdkWindow) gdk_window_get_origin(gdkWindow, &originX, &originY);
    int x = static_cast<int>(rootX) - originX;
    int y = static_cast<int>(rootY) - originY;
    // A top-level window's client area lies inside its left border and caption. With border 4 and
    // caption 30, a pointer at (50,40) in the window becomes (46,10).
    if (!window->child) {
        x -= window->borders[0];
        y -= window->captionHeight;
    }
    // Each coordinate keeps its low 16 bits, so x 5, y -3 packs as 0xFFFD0005.
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
}

void leftButtonUp(HWINDOW window, std::intptr_t point) {
    // The flag is cleared before any handler runs. A procedure returning non-zero consumes the
    // release, and the procedure may close the window, so it is checked again.
    window->leftDown = false;
    if (sendToProc(window, kLeftButtonUp, 0, point) != 0) return;
    if (isLive(window)) runWindowMessage(window, XWM_LBUTTONUP, 0, point);
}

// Gathers every live top-level window and child window still marked as holding the left button.
std::vector<HWINDOW> windowsHoldingTheButton() {
    std::vector<HWINDOW> held;
    // Few windows are open: the main window, its panes, a box or a cover.
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item; item = item->next) {
        HWINDOW window = windowOfWidget(GTK_WIDGET(item->data));
        if (!isLive(window)) continue;
        if (window->leftDown) held.push_back(window);
        for (HWINDOW child : window->children)
            if (isLive(child) && child->leftDown) held.push_back(child);
    }
    g_list_free(list);
    return held;
}

// Returns true when an event is consumed, which keeps it from GTK.
bool translate(GdkEvent* event) {
    switch (event->type) {
    case GDK_BUTTON_PRESS: {
        if (event->button.button != 1) return false;
        HWINDOW window = windowOfEvent(event);
        if (!window) return false;
        window->leftDown = true;
        // A press in a child window makes it the first to get keys; a press in a top-level window
        // clears that.
        if (HWINDOW top = topLevelOf(window)) top->focusChild = window->child ? window : nullptr;
        return false;
    }
    case GDK_2BUTTON_PRESS: {
        if (event->button.button != 1) return false;
        HWINDOW window = windowOfEvent(event);
        // A double click over an element goes to GTK only, as elements get their own presses.
        if (!window || elementOfWidget(gtk_get_event_widget(event))) return false;
        return runWindowMessage(window, XWM_LBUTTONDBCLICK, 0, clientPoint(window, event)) != 0;
    }
    case GDK_BUTTON_RELEASE: {
        if (event->button.button != 1) return false;
        HWINDOW window = windowOfEvent(event);
        // Other windows that saw a press lose the flag without getting a message; only the event's
        // window gets the release.
        for (HWINDOW held : windowsHoldingTheButton())
            if (held != window) held->leftDown = false;
        // The release always goes on to GTK too, so no widget stays pressed.
        if (window) leftButtonUp(window, clientPoint(window, event));
        return false;
    }
    case GDK_GRAB_BROKEN: {
        for (HWINDOW held : windowsHoldingTheButton())
            if (isLive(held)) leftButtonUp(held, 0);
        return false;
    }
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
        HWINDOW window = windowOfEvent(event);
        if (!window) return false;
        HWINDOW top = topLevelOf(window);
        const unsigned int message = event->type == GDK_KEY_PRESS ? kKeyDown : kKeyUp;
        const std::uintptr_t key = virtualKey(event->key.keyval);
        // Keys go to the child window last clicked, then to its top-level window. Only a non-zero
        // result consumes them, so unhandled keys still reach GTK.
        if (top->focusChild && isLive(top->focusChild) && sendToProc(top->focusChild, message, key, 0) != 0)
            return true;
        return isLive(top) && sendToProc(top, message, key, 0) != 0;
    }
    default:
        return false;
    }
}

// Replaces GDK's dispatcher. Anything translate does not consume goes on to GTK's normal handling.
void hook(GdkEvent* event, gpointer) {
    if (translate(event)) return;
    gtk_main_do_event(event);
}

}  // namespace

void installEventHook() { gdk_event_handler_set(hook, nullptr, nullptr); }

// Returns 1 as soon as a handler returns non-zero, or once a handler has freed the element, so the
// caller stops touching it. Both handler arguments are the element.
int runEvent(HELE element, int type, int iParam) {
    auto found = element->events.find(type);
    if (found == element->events.end()) return 0;
    const auto handlers = found->second;  // a handler may register more
    for (const auto& handler : handlers) {
        if (handler(element, element, iParam) != 0) return 1;
        if (!isLive(element)) return 1;
    }
    return 0;
}

int runElementMessage(HELE element, int message, unsigned int flags, XcPoint point) {
    auto found = element->messages.find(message);
    if (found == element->messages.end()) return 0;
    const auto handlers = found->second;
    for (const auto& handler : handlers) {
        // Every handler gets the same local point, so a change made by one is seen by the next.
        if (handler(element, flags, &point) != 0) return 1;
        if (!isLive(element)) return 1;
    }
    return 0;
}

}  // namespace platform::toolkit::detail
