// Xvfb started with -displayfd, and reading the screen back through a connection of its own.
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Ignores errors about windows that are gone, on the test's own connections.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Connection {
    Display* display;
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (display) XSetErrorHandler(ignoreErrors);
    }
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

}  // namespace

bool colorNear(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}

XvfbServer::XvfbServer(int width, int height) : width_(width), height_(height) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(pipeFds[1], 3);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 1);
        dup2(devNull, 2);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    pollfd fd{pipeFds[0], POLLIN, 0};
    char c;
    while (poll(&fd, 1, 20000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
    if (const char* previous = getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}

XvfbServer::~XvfbServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

Screenshot XvfbServer::capture(unsigned long window) const {
    Screenshot shot;
    Connection connection(display_);
    Display* display = connection.display;
    if (!display) return shot;
    const Window target = window ? window : DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, target, &attributes)) return shot;
    XImage* image = XGetImage(display, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.pixels[static_cast<std::size_t>(y) * shot.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return shot;
}

bool XvfbServer::savePng(const std::string& path, unsigned long window) const {
    const std::string target = window ? std::to_string(window) : std::string("root");
    const std::string command = "DISPLAY=" + display_ + " import -window " + target + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

WindowGeometry XvfbServer::geometry(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    if (!connection.display || !XGetWindowAttributes(connection.display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(connection.display, window, DefaultRootWindow(connection.display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool XvfbServer::exists(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    return connection.display && XGetWindowAttributes(connection.display, window, &attributes);
}

bool XvfbServer::viewable(unsigned long window) const {
    Connection connection(display_);
    XWindowAttributes attributes;
    return connection.display && XGetWindowAttributes(connection.display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

unsigned long XvfbServer::parentOf(unsigned long window) const {
    Connection connection(display_);
    if (!connection.display) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection.display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

bool xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace testsupport
