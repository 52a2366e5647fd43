// Xvfb, test windows and screenshots over Xlib.
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testsupport {

// Xvfb is told by -displayfd to pick a free display itself and write its number, ended by a
// newline, to the pipe's write end, which the child keeps across exec; the parent reads that line
// to learn the display name.
XvfbServer::XvfbServer(int width, int height, int depth) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    // Taken before fork so the child can tell whether its parent already died before
    // PR_SET_PDEATHSIG took effect; in that case getppid differs and the child quits at once.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server ends with the test program even when nothing destroys this object (the
        // toolkit's fixture keeps its server for the whole process).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        // Xvfb's own output goes to /dev/null so it does not mix with the test's output; if
        // /dev/null cannot be opened the output stays inherited.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when execlp fails, for instance when Xvfb is not on PATH; the parent then
        // sees the pipe close with no line and throws.
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or read would never see end-of-file when
    // Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads in 200 ms poll slices until a newline arrives, the pipe closes, or ten seconds pass;
    // for example "3\n" gives the display ":3".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fds[0], POLLIN, 0};
        if (poll(&wait, 1, 200) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    const auto newline = number.find('\n');
    // No newline means a timeout or an early exit, and a newline at position 0 means no number was
    // written; either way the child is killed and reaped so no zombie or stray server remains.
    if (newline == std::string::npos || newline == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number.substr(0, newline);
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Gives Xvfb up to 300 × 10 ms = 3 s to exit on SIGTERM and reaps it; only after that is it
    // killed outright.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void XvfbServer::exportDisplay() const {
    // The 1 overwrites any DISPLAY inherited from the environment, so this process and the
    // children it starts use this server.
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

namespace {

// One colour channel of a true-colour pixel, scaled to 0..255 whatever its width.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask means the image has no such channel; it reads as 0 instead of looping forever in
    // the shift search below.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // maximum is the channel's full-scale value: a 5-bit mask 0xF800 gives shift 11 and maximum
    // 31, so a raw 16 becomes 16*255/31 = 131, while an 8-bit mask leaves values unchanged.
    const unsigned long maximum = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

bool colourNear(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Shifts 0, 8 and 16 pick blue, green and red, and the top byte is ignored; for example
    // 0x336699 and 0x34669A are near at tolerance 1.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}

X11TestWindow::X11TestWindow(const std::string& display, int x, int y, int width, int height,
                             std::uint32_t background) {
    // XInitThreads must come before any other Xlib call for the connection to be usable from
    // several threads.
    XInitThreads();
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) throw std::runtime_error("cannot open display " + display);
    display_ = connection;
    const int screen = DefaultScreen(connection);
    // The background colour is handed to the server as a raw pixel value, and the border width is
    // zero.
    window_ = XCreateSimpleWindow(connection, RootWindow(connection, screen), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, background);
    XMapWindow(connection, window_);
    // XSync makes the server handle the create and the map before the viewability poll starts.
    XSync(connection, False);
    // Without a window manager the window is viewable once the server has handled the map.
    for (int i = 0; i < 200; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(connection, window_, &attributes) && attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

X11TestWindow::~X11TestWindow() {
    destroy();
    // destroy() runs first, while the connection it needs is still open.
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void X11TestWindow::destroy() {
    if (!window_) return;
    XDestroyWindow(static_cast<Display*>(display_), window_);
    // Waits until the server has destroyed the window, so a screenshot taken right after no longer
    // sees it; window_ = 0 then turns later destroy() and capture() calls into no-ops.
    XSync(static_cast<Display*>(display_), False);
    window_ = 0;
}

void X11TestWindow::expose() {
    XClearArea(static_cast<Display*>(display_), window_, 0, 0, 0, 0, True);
    // The sync makes the repaint and the Expose events happen before the caller checks the screen.
    XSync(static_cast<Display*>(display_), False);
}

Screenshot X11TestWindow::capture() const {
    // A destroyed window gives an empty screenshot without asking the server.
    if (!window_) return Screenshot{};
    return captureWindow(display_, window_);
}

void announceWorkArea(const std::string& display, int x, int y, int width, int height) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) throw std::runtime_error("cannot open display " + display);
    const Window root = DefaultRootWindow(connection);
    // The root window stands for the window manager's check window: it names itself.
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom workArea = XInternAtom(connection, "_NET_WORKAREA", False);
    const Atom supported = XInternAtom(connection, "_NET_SUPPORTED", False);
    // Xlib takes format-32 property data as an array of long, which is why the window id, the atom
    // and the area values are all passed as long-sized values.
    XChangeProperty(connection, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&root), 1);
    XChangeProperty(connection, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&workArea), 1);
    const long area[4] = {x, y, width, height};
    XChangeProperty(connection, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(connection, False);
    // The properties belong to the root window and not to this connection, so they remain after it
    // closes.
    XCloseDisplay(connection);
}

Screenshot captureWindow(void* connection, unsigned long window) {
    Display* display = static_cast<Display*>(connection);
    Screenshot shot;
    XWindowAttributes attributes{};
    // A window that does not exist gives an empty screenshot.
    if (!XGetWindowAttributes(display, window, &attributes)) return shot;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Row-major index: in a 64×48 window, pixel (63, 47) lands at 47*64+63 = 3071, the
            // last entry.
            shot.pixels[static_cast<std::size_t>(y) * shot.width + x] = (channel(pixel, image->red_mask) << 16) |
                                                                        (channel(pixel, image->green_mask) << 8) |
                                                                        channel(pixel, image->blue_mask);
        }
    // The image returned by XGetImage belongs to the caller and is freed once its pixels are
    // copied.
    XDestroyImage(image);
    return shot;
}

}  // namespace testsupport
