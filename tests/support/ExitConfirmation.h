// Ending a started player as a user does: its close button at the caption's right end, then
// OK in the confirmation box that opens centred on the screen (no window manager: the main
// window fills the screen). Each click goes once its window lies under the pointer.
#pragma once

#include <chrono>

#include "tests/support/ProgramCopy.h"
#include "tests/support/XWindowProbe.h"

namespace testsupport {

// False when a window did not come within `limit` or xdotool failed; the player's exit is
// the caller's to wait for.
bool confirmExitWithOk(const XWindowProbe& probe, const ProgramCopy& copy, int screenWidth, int screenHeight,
                       std::chrono::milliseconds limit);

}  // namespace testsupport
