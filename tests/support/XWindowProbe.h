// Reading back any window of a test display by its XID: screenshots (also as PNG), screen
// geometry, existence, mapping and parent; and xdotool for real pointer and key input.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/XvfbServer.h"

namespace testsupport {

struct WindowGeometry {
    int x = 0;  // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

class XWindowProbe {
public:
    explicit XWindowProbe(std::string display) : display_(std::move(display)) {}

    // The window's content (0: the whole screen) as it is on the screen now.
    Screenshot capture(unsigned long window = 0) const;
    // Writes the window (0: the screen) as a PNG with ImageMagick's import.
    bool savePng(const std::string& path, unsigned long window = 0) const;
    // Screen position and size; all zero when the window does not exist.
    WindowGeometry geometry(unsigned long window) const;
    bool exists(unsigned long window) const;
    bool viewable(unsigned long window) const;
    // The window's title (WM_NAME), empty when it has none.
    std::string title(unsigned long window) const;
    // The first top-level window (a child of the root) titled `title`; 0 when there is none.
    unsigned long topLevelTitled(const std::string& title) const;
    // The window's parent (0 when it does not exist).
    unsigned long parentOf(unsigned long window) const;
    // The top-level window under the pointer, input-only ones included (0: the root).
    unsigned long topLevelUnderPointer() const;

private:
    std::string display_;
};

// Runs `xdotool arguments` on $DISPLAY; true when it succeeded.
bool xdotool(const std::string& arguments);

// Moves the pointer to a screen point and clicks there; true when xdotool did both. xdotool
// ends once the X server has taken the click, so it has reached the window that lay there.
bool clickAtScreen(int x, int y);
// The same once the top-level window at the point is no longer `before` (0: the root), within
// `limit`: the window the click is for has come there. False when it did not come in time.
bool clickWhenCovered(const XWindowProbe& probe, int x, int y, unsigned long before,
                      std::chrono::milliseconds limit);

}  // namespace testsupport
