// A private X server for one test program: Xvfb on a display it picks itself (-displayfd),
// DISPLAY pointing at it while the object lives, and what tests read back from the screen:
// pixels, window geometry, whether a window is viewable.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Pixels as 0xRRGGBB, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct WindowGeometry {
    int x = 0;  // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// True when every channel of two 0xRRGGBB colours differs by at most `tolerance`.
bool colorNear(std::uint32_t a, std::uint32_t b, int tolerance = 24);

class XvfbServer {
public:
    // Starts Xvfb with one screen of the size given; throws std::runtime_error on failure.
    explicit XvfbServer(int width = 1280, int height = 800);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The window's content (0: the whole screen) as it is on the screen now.
    Screenshot capture(unsigned long window = 0) const;
    // Writes the window (0: the screen) as a PNG with ImageMagick's import.
    bool savePng(const std::string& path, unsigned long window = 0) const;
    // Screen position and size of a window; all zero when it does not exist.
    WindowGeometry geometry(unsigned long window) const;
    bool exists(unsigned long window) const;
    bool viewable(unsigned long window) const;
    // The window's parent (0 when it does not exist).
    unsigned long parentOf(unsigned long window) const;

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    int width_;
    int height_;
};

// Runs `xdotool arguments` on the test display; true when it succeeded.
bool xdotool(const std::string& arguments);

}  // namespace testsupport
