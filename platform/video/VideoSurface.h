// A surface that shows planar YUV 4:2:0 pictures in one native window: stretched into a
// rectangle of the window, with black rectangles beside them, drawn from any one thread at a
// time. The implementation draws into an X11 window (the handle is its XID) over its own
// display connection. CORVISTO_NO_SHM set in the environment forces the plain XPutImage
// path that serves displays without shared memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// A native window handle: the X11 window id as a pointer-sized value, 0 for none.
using WindowHandle = std::uintptr_t;

// A rectangle given by its edges; right and bottom lie just outside it.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

class VideoSurface {
public:
    // Process-wide preparation (thread support of the display library, one error handler
    // chained to the one installed before). Call it on a caller's thread before surfaces
    // draw from worker threads; open() calls it too.
    static void prepareProcess();

    // A surface with its own connection to the display named by $DISPLAY, kept for the
    // surface's whole life; nullptr when there is no display.
    static std::unique_ptr<VideoSurface> open();

    virtual ~VideoSurface() = default;

    // Binds the surface to `window` for pictures of width x height. False (and not attached)
    // for a null handle, a handle that names no window, a size below 2 x 2 or a window whose
    // visual cannot be drawn.
    virtual bool attach(WindowHandle window, int width, int height) = 0;
    // Unbinds the window and frees the drawing resources; the connection stays.
    virtual void detach() = 0;
    virtual bool attached() const = 0;

    // The window's rectangle in screen coordinates; nothing when it cannot be read.
    virtual std::optional<Rect> windowRect() = 0;

    // Scales and converts `picture` (planar YUV 4:2:0 of the attached size: the luma plane,
    // then Cb and Cr at half width and half height, rows without gaps) into `area`, given
    // in window coordinates, and waits until the display has taken it. False when nothing
    // could be drawn (lost window, empty or oversized area).
    virtual bool drawPicture(const std::uint8_t* picture, const Rect& area) = 0;
    // Fills `area` (window coordinates) with black; drawn with the next picture.
    virtual bool fillBlack(const Rect& area) = 0;

    // True when the window was exposed or reshaped since the last call, so the caller should
    // draw its last picture again. Serves the window's pending events without blocking.
    virtual bool takeRedrawRequest() = 0;
    // The descriptor of the surface's display connection: it turns readable when events
    // arrive, so a thread can sleep until takeRedrawRequest() may have something. -1 for none.
    virtual int eventDescriptor() const = 0;

    // True once the window is gone: attach again (to it or to another window) to draw.
    virtual bool lost() const = 0;
};

}  // namespace platform
