// Window read-back through a connection of the probe's own, errors about vanished windows
// ignored.
#include "tests/support/XWindowProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "tests/support/WaitUntil.h"

namespace testsupport {

namespace {

// Returning 0 drops the error, so a request about a window that vanished fails quietly instead of
// the default handler ending the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Each query opens and closes a connection of its own, so no state is kept between calls; the
// handler is set for the whole process.
struct Connection {
    Display* display;
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (display) XSetErrorHandler(ignoreErrors);
    }
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

}  // namespace

Screenshot XWindowProbe::capture(unsigned long window) const {
    Connection connection(display_);
    Display* display = connection.display;
    // An empty Screenshot when the display cannot be opened; window 0 means the root window.
    if (!display) return Screenshot{};
    return captureWindow(display, window ? window : DefaultRootWindow(display));
}

bool XWindowProbe::savePng(const std::string& path, unsigned long window) const {
    const std::string target = window ? std::to_string(window) : std::string("root");
    // ImageMagick's import is run with DISPLAY set to the probe's display; true when it exits with
    // 0.
    const std::string command = "DISPLAY=" + display_ + " import -window " + target + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

WindowGeometry XWindowProbe::geometry(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    // A default geometry ({}) when the display or the window is gone.
    if (!connection.display || !XGetWindowAttributes(connection.display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child;
    // Translating the window's origin into root coordinates gives its screen position even when it
    // is nested inside a frame, where its own x and y are relative to the parent.
    XTranslateCoordinates(connection.display, window, DefaultRootWindow(connection.display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool XWindowProbe::exists(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    return connection.display && XGetWindowAttributes(connection.display, window, &attributes);
}

bool XWindowProbe::viewable(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    // IsViewable needs the window and all its ancestors mapped.
    return connection.display && XGetWindowAttributes(connection.display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

std::string XWindowProbe::title(unsigned long window) const {
    Connection connection(display_);
    char* name = nullptr;
    if (!connection.display || !XFetchName(connection.display, window, &name) || !name) return {};
    std::string text = name;
    XFree(name);
    return text;
}

unsigned long XWindowProbe::topLevelTitled(const std::string& title) const {
    Connection connection(display_);
    if (!connection.display) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are searched, and the first whose name equals title wins; 0
    // when none does.
    if (!XQueryTree(connection.display, DefaultRootWindow(connection.display), &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(connection.display, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

unsigned long XWindowProbe::parentOf(unsigned long window) const {
    Connection connection(display_);
    if (!connection.display) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection.display, window, &root, &parent, &children, &count)) return 0;
    // The children list is not needed, only freed; 0 when the query fails.
    if (children) XFree(children);
    return parent;
}

unsigned long XWindowProbe::topLevelUnderPointer() const {
    Connection connection(display_);
    if (!connection.display) return 0;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(connection.display, DefaultRootWindow(connection.display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    // child is the root's child under the pointer, or None (0) when the pointer lies on the root
    // itself.
    return child;
}

bool xdotool(const std::string& arguments) {
    // Output is discarded; only the exit status decides the result.
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool clickAtScreen(int x, int y) {
    // The click is sent only when the move succeeded.
    return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)) && xdotool("click 1");
}

bool clickWhenCovered(const XWindowProbe& probe, int x, int y, unsigned long before,
                      std::chrono::milliseconds limit) {
    // False without clicking when the move fails or no other top-level window comes under the
    // pointer within limit; the click waits until something covers `before` there.
    return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)) &&
           waitUntil([&] { return probe.topLevelUnderPointer() != before; }, limit) && xdotool("click 1");
}

}  // namespace testsupport
