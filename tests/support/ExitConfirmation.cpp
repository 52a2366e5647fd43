// The close button, then the confirmation's OK.
#include "tests/support/ExitConfirmation.h"

#include "tests/support/WaitUntil.h"

namespace testsupport {

bool confirmExitWithOk(const XWindowProbe& probe, const ProgramCopy& copy, int screenWidth, int screenHeight,
                       std::chrono::milliseconds limit) {
    // The box is 300 x 200, its OK button at (25, 120) of its client area, 75 wide, below a
    // 35-pixel caption and a 2-pixel border.
    const int closeX = screenWidth - 20, closeY = 17;
    const int okX = (screenWidth - 300) / 2 + 2 + 75, okY = (screenHeight - 200) / 2 + 35 + 135;
    const std::size_t opened = copy.count("CMsgBox::Domodal, After Add MsgBox") + 1;
    // What lies at the OK button's place before the box: the main window, once it shows.
    if (!xdotool("mousemove " + std::to_string(okX) + " " + std::to_string(okY)) ||
        !waitUntil([&] { return probe.topLevelUnderPointer() != 0; }, limit))
        return false;
    const unsigned long mainWindow = probe.topLevelUnderPointer();
    return clickWhenCovered(probe, closeX, closeY, 0, limit) &&
           waitUntil([&] { return copy.count("CMsgBox::Domodal, After Add MsgBox") == opened; }, limit) &&
           clickWhenCovered(probe, okX, okY, mainWindow, limit);
}

}  // namespace testsupport
