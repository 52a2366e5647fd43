// The factory of video surfaces: the X11 implementation.
#include "platform/video/VideoSurface.h"

#include "platform/video/X11VideoSurface.h"

namespace platform {

void VideoSurface::prepareProcess() { prepareX11Process(); }

std::unique_ptr<VideoSurface> VideoSurface::open() { return openX11VideoSurface(); }

}  // namespace platform
