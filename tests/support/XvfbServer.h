// A private X server for tests: Xvfb started on a free display (-displayfd), plain X11
// windows on it, and screenshots of a window read back as RGB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class XvfbServer {
public:
    // Starts Xvfb with one screen of width x height x depth; throws std::runtime_error when
    // it does not come up within ten seconds.
    explicit XvfbServer(int width = 1280, int height = 1024, int depth = 24);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The display name, ":N".
    const std::string& display() const { return display_; }
    // Points $DISPLAY of this process at the server, and keeps the toolkit (here and in the
    // players it starts) off the desktop's session services, which a bare X server lacks: no
    // accessibility bridge, and no D-Bus autolaunch (GLib would fork dbus-launch out of a
    // threaded sanitizer process, whose child can hang for good on an allocator lock, holding
    // copies of the player's sockets, and leave a dbus-daemon behind).
    void exportDisplay() const;

private:
    int pid_ = -1;
    std::string display_;
};

// A screenshot: pixels as 0xRRGGBB, row by row.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Announces on the root window of `display` what a window manager with panels does: the work
// area the panels leave free (_NET_WORKAREA, one desktop), and the hints that say a window
// manager supporting it runs. Stays until the server ends.
void announceWorkArea(const std::string& display, int x, int y, int width, int height);

// What `window` shows now over the connection `display` (a Display*), as RGB whatever the
// screen's depth (true colour); empty when it cannot be read.
Screenshot captureWindow(void* display, unsigned long window);

// True when each of the three channels differs by at most `tolerance`.
bool colourNear(std::uint32_t a, std::uint32_t b, int tolerance);

// A plain top-level X11 window, mapped at (x, y) with a solid background colour, on its own
// connection to `display`.
class X11TestWindow {
public:
    X11TestWindow(const std::string& display, int x, int y, int width, int height,
                  std::uint32_t background = 0xFF00FF);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    // The window id (XID); 0 after destroy().
    unsigned long id() const { return window_; }
    void destroy();
    // Paints the whole window with its background and sends Expose to every client that
    // listens for it, as when an overlapping window goes away.
    void expose();
    // What the window shows now (captureWindow).
    Screenshot capture() const;

private:
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
};

}  // namespace testsupport
