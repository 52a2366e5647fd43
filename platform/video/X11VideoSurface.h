// The X11 video surface: libswscale into a MIT-SHM image, XShmPutImage into the window. Its
// source file is the only one of the project's libraries that includes X11 headers.
#pragma once

#include "platform/video/VideoSurface.h"

#include <memory>

namespace platform {

void prepareX11Process();
std::unique_ptr<VideoSurface> openX11VideoSurface();

}  // namespace platform
