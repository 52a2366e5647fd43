// X11 drawing for the video surface. Each surface owns one display connection for its whole
// life. X errors on the surfaces' connections are recorded per connection by one handler
// (installed once, chained to the previous one for every other connection) instead of
// ending the process; a BadWindow or BadDrawable marks the surface lost.
#include "platform/video/X11VideoSurface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Pictures are put at most this large: larger areas come only from absurd rectangles.
constexpr int kMaxAreaSide = 8192;

std::mutex g_errorMutex;
std::map<Display*, int> g_errors;  // first error code since the last check, per surface
XErrorHandler g_previousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_errorMutex);
        auto found = g_errors.find(display);
        if (found != g_errors.end()) {
            if (found->second == 0) found->second = event->error_code;
            return 0;
        }
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

class X11VideoSurface final : public VideoSurface {
public:
    explicit X11VideoSurface(Display* display) : display_(display) {
        std::lock_guard lock(g_errorMutex);
        g_errors[display_] = 0;
        shmAvailable_ = XShmQueryExtension(display_) == True && !std::getenv("CORVISTO_NO_SHM");
    }

    ~X11VideoSurface() override {
        detach();
        XCloseDisplay(display_);
        std::lock_guard lock(g_errorMutex);
        g_errors.erase(display_);
    }

    bool attach(WindowHandle handle, int width, int height) override {
        detach();
        if (handle == 0 || width < 2 || height < 2) return false;
        const Window window = static_cast<Window>(handle);
        XWindowAttributes attributes{};
        takeError();
        const Status read = XGetWindowAttributes(display_, window, &attributes);
        if (takeError() != 0 || read == 0) return false;
        const Visual* visual = attributes.visual;
        const bool rgb = visual && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
                         visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                         (attributes.depth == 24 || attributes.depth == 32) &&
                         ImageByteOrder(display_) == LSBFirst;
        if (!rgb) return false;

        XSelectInput(display_, window, ExposureMask | StructureNotifyMask);
        XGCValues values{};
        values.foreground = attributes.depth == 32 ? 0xFF000000UL : 0UL;  // opaque black
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window, GCForeground | GCGraphicsExposures, &values);
        if (takeError() != 0) {
            if (gc_) XFreeGC(display_, gc_);
            gc_ = nullptr;
            return false;
        }
        window_ = window;
        visual_ = attributes.visual;
        depth_ = attributes.depth;
        width_ = width;
        height_ = height;
        lost_ = false;
        return true;
    }

    void detach() override {
        if (window_ == 0) return;
        destroyImage();
        if (!lost_) XSelectInput(display_, window_, NoEventMask);
        if (gc_) XFreeGC(display_, gc_);
        gc_ = nullptr;
        XSync(display_, True);  // also drops the old window's pending events
        takeError();
        window_ = 0;
        if (scaler_) sws_freeContext(scaler_);
        if (converter_) sws_freeContext(converter_);
        scaler_ = converter_ = nullptr;
        scaled_.clear();
        scaled_.shrink_to_fit();
    }

    bool attached() const override { return window_ != 0; }
    bool lost() const override { return lost_; }

    std::optional<Rect> windowRect() override {
        if (window_ == 0 || lost_) return std::nullopt;
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        const Status read = XGetWindowAttributes(display_, window_, &attributes);
        const Bool translated = read != 0 && XTranslateCoordinates(display_, window_, attributes.root, 0, 0,
                                                                   &x, &y, &child);
        if (checkLost() || read == 0 || !translated) return std::nullopt;
        return Rect{x, y, x + attributes.width, y + attributes.height};
    }

    bool fillBlack(const Rect& area) override {
        if (window_ == 0 || lost_ || area.width() <= 0 || area.height() <= 0) return false;
        XFillRectangle(display_, window_, gc_, area.left, area.top, static_cast<unsigned>(area.width()),
                       static_cast<unsigned>(area.height()));
        return true;
    }

    bool drawPicture(const std::uint8_t* picture, const Rect& area) override {
        if (window_ == 0 || lost_ || !picture) return false;
        const int width = area.width(), height = area.height();
        if (width <= 0 || height <= 0 || width > kMaxAreaSide || height > kMaxAreaSide) return false;
        // libswscale converts 4:2:0 to RGB on its fast path only for even sizes (an odd one takes
        // the generic path, two to three times the cost): an odd area is scaled at its own size
        // into planes one column or row larger, converted at that even size into an image as
        // large, and put at its own size. The extra column or row is never shown.
        const int evenWidth = (width + 1) & ~1, evenHeight = (height + 1) & ~1;
        if (!image_ || image_->width != evenWidth || image_->height != evenHeight) {
            destroyImage();
            if (!createImage(evenWidth, evenHeight)) return false;
        }
        // Odd sizes: the chroma planes hold W/2 x H/2 samples, so convert the even part only.
        const int sourceWidth = width_ & ~1, sourceHeight = height_ & ~1;
        const std::size_t lumaSize = static_cast<std::size_t>(width_) * height_;
        const std::size_t chromaSize = static_cast<std::size_t>(width_ / 2) * (height_ / 2);
        const std::uint8_t* planes[4] = {picture, picture + lumaSize, picture + lumaSize + chromaSize, nullptr};
        int strides[4] = {width_, width_ / 2, width_ / 2, 0};
        // Scaling stays in YUV (cheap, one byte per sample); the colour conversion then runs
        // unscaled, on the fast path of libswscale. Unscaled areas are even already.
        if (sourceWidth != width || sourceHeight != height) {
            const std::size_t lumaArea = static_cast<std::size_t>(evenWidth) * evenHeight;
            const std::size_t chromaArea = static_cast<std::size_t>(evenWidth / 2) * (evenHeight / 2);
            try {
                scaled_.resize(lumaArea + 2 * chromaArea);
            } catch (const std::bad_alloc&) {
                return false;
            }
            std::uint8_t* scaledPlanes[4] = {scaled_.data(), scaled_.data() + lumaArea,
                                             scaled_.data() + lumaArea + chromaArea, nullptr};
            const int scaledStrides[4] = {evenWidth, evenWidth / 2, evenWidth / 2, 0};
            scaler_ = sws_getCachedContext(scaler_, sourceWidth, sourceHeight, AV_PIX_FMT_YUV420P, width, height,
                                           AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            if (!scaler_) return false;
            sws_scale(scaler_, planes, strides, 0, sourceHeight, scaledPlanes, scaledStrides);
            for (int i = 0; i < 3; ++i) {
                planes[i] = scaledPlanes[i];
                strides[i] = scaledStrides[i];
            }
        }
        converter_ = sws_getCachedContext(converter_, evenWidth, evenHeight, AV_PIX_FMT_YUV420P, evenWidth,
                                          evenHeight, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!converter_) return false;
        std::uint8_t* target[4] = {reinterpret_cast<std::uint8_t*>(image_->data), nullptr, nullptr, nullptr};
        const int targetStrides[4] = {image_->bytes_per_line, 0, 0, 0};
        sws_scale(converter_, planes, strides, 0, evenHeight, target, targetStrides);

        if (shmAttached_)
            XShmPutImage(display_, window_, gc_, image_, 0, 0, area.left, area.top, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), False);
        else
            XPutImage(display_, window_, gc_, image_, 0, 0, area.left, area.top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        // The sync lets the next picture rewrite the shared image safely and shows errors now.
        return !checkLost();
    }

    bool takeRedrawRequest() override {
        if (window_ == 0) return false;
        bool redraw = false;
        XEvent event;
        while (XCheckWindowEvent(display_, window_, ExposureMask | StructureNotifyMask, &event)) {
            if (event.type == Expose || event.type == ConfigureNotify || event.type == MapNotify)
                redraw = true;
            else if (event.type == DestroyNotify)
                lost_ = true;
        }
        return redraw && !lost_;
    }

    int eventDescriptor() const override { return ConnectionNumber(display_); }

private:
    // The first error on this connection since the last call, after a round trip.
    int takeError() {
        XSync(display_, False);
        std::lock_guard lock(g_errorMutex);
        return std::exchange(g_errors[display_], 0);
    }

    // Syncs and marks the surface lost on BadWindow or BadDrawable; true on any error.
    bool checkLost() {
        const int error = takeError();
        if (error == BadWindow || error == BadDrawable) lost_ = true;
        return error != 0;
    }

    bool createImage(int width, int height) {
        if (shmAvailable_) {
            image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (image_) {
                shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height,
                                    IPC_CREAT | 0600);
                void* address = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
                if (address != reinterpret_cast<void*>(-1)) {
                    shm_.shmaddr = image_->data = static_cast<char*>(address);
                    shm_.readOnly = False;
                    takeError();
                    const Status attached = XShmAttach(display_, &shm_);
                    const int error = takeError();
                    // Removed now: the segment lives until both sides detach.
                    shmctl(shm_.shmid, IPC_RMID, nullptr);
                    if (attached && error == 0) {
                        shmAttached_ = true;
                        return true;
                    }
                    shmdt(address);
                } else if (shm_.shmid >= 0) {
                    shmctl(shm_.shmid, IPC_RMID, nullptr);
                }
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
            // A remote display (BadAccess) or no shared memory: plain images from now on.
            shmAvailable_ = false;
        }
        const std::size_t bytesPerLine = static_cast<std::size_t>(width) * 4;
        char* data = static_cast<char*>(std::calloc(bytesPerLine * height, 1));
        if (!data) return false;
        image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                              static_cast<int>(bytesPerLine));
        if (!image_) {
            std::free(data);
            return false;
        }
        return true;
    }

    void destroyImage() {
        if (!image_) return;
        XSync(display_, False);  // the server may still read the image
        if (shmAttached_) {
            XShmDetach(display_, &shm_);
            XSync(display_, False);
            shmdt(shm_.shmaddr);
            image_->data = nullptr;
            shmAttached_ = false;
        }
        XDestroyImage(image_);  // frees a plain image's pixels too
        image_ = nullptr;
        takeError();
    }

    Display* display_;
    Window window_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    int width_ = 0, height_ = 0;
    bool lost_ = false;
    bool shmAvailable_ = false;
    bool shmAttached_ = false;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    SwsContext* scaler_ = nullptr;     // YUV to YUV at the area's size
    SwsContext* converter_ = nullptr;  // YUV to the window's pixels, unscaled
    std::vector<std::uint8_t> scaled_;
};

}  // namespace

void prepareX11Process() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        g_previousHandler = XSetErrorHandler(onXError);
    });
}

std::unique_ptr<VideoSurface> openX11VideoSurface() {
    prepareX11Process();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::make_unique<X11VideoSurface>(display);
}

}  // namespace platform
