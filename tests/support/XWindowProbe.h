// Reading back any window of a test display by its XID: screenshots (also as PNG), screen
// geometry, existence, mapping and parent; and xdotool for real pointer and key input.
#pragma once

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
    // The window's parent (0 when it does not exist).
    unsigned long parentOf(unsigned long window) const;
    // The top-level window under the pointer, input-only ones included (0: the root).
    unsigned long topLevelUnderPointer() const;

private:
    std::string display_;
};

// Runs `xdotool arguments` on $DISPLAY; true when it succeeded.
bool xdotool(const std::string& arguments);

}  // namespace testsupport
