// The UI thread: start-up, the main loop, the queue that carries other threads' calls to
// the UI thread in order, and the source that serves platform::MessageLoop.
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/toolkit/Internal.h"

namespace platform::toolkit::detail {

namespace {

std::atomic<bool> g_started{false};
std::thread::id g_uiThread;

// The calls queued for the UI thread and the descriptor that wakes it.
struct CallQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    void push(std::function<void()> call) {
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake, &one, sizeof(one));
    }
    bool pending() {
        std::lock_guard lock(mutex);
        return !calls.empty();
    }
    // Takes the wake-ups written so far; a call pushed afterwards writes a new one.
    void drain() {
        std::uint64_t count;
        [[maybe_unused]] auto got = read(wake, &count, sizeof(count));
    }
    // Runs the oldest call; false when there was none.
    bool runOne() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            if (calls.empty()) {
                drain();
                return false;
            }
            call = std::move(calls.front());
            calls.pop_front();
        }
        call();
        return true;
    }
};

CallQueue& queue() {
    static CallQueue* instance = new CallQueue;
    return *instance;
}

// A GLib source over the queue. It may dispatch again while one of its calls runs a
// nested loop (a modal window entered from another thread), or that window's own close,
// queued behind it, would never run.
struct QueueSource {
    GSource source;
    GPollFD fd;
};

gboolean queuePrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return queue().pending();
}
// The wake-ups are taken before the queue is looked at, so a wake-up is never left behind
// once its call has run (here or in waitServingCalls): a descriptor left readable would keep
// the main loop from ever sleeping. A call pushed after the drain wakes the loop again.
gboolean queueCheck(GSource* source) {
    if (reinterpret_cast<QueueSource*>(source)->fd.revents & G_IO_IN) queue().drain();
    return queue().pending();
}
gboolean queueDispatch(GSource*, GSourceFunc, gpointer) {
    queue().runOne();
    return G_SOURCE_CONTINUE;
}
GSourceFuncs g_queueFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

gboolean serveMessages(gint, GIOCondition, gpointer) {
    MessageLoop::instance().dispatchPending();
    return G_SOURCE_CONTINUE;
}

std::unordered_set<const void*>& live() {
    static auto* handles = new std::unordered_set<const void*>;
    return *handles;
}

}  // namespace

int g_topLevels = 0;

void addLive(const void* handle) { live().insert(handle); }
void removeLive(const void* handle) { live().erase(handle); }
bool isLive(const void* handle) { return handle && live().count(handle) > 0; }

void post(std::function<void()> call) {
    if (!g_started || std::this_thread::get_id() == g_uiThread) {
        call();
        return;
    }
    queue().push(std::move(call));
}

void startUiThread() {
    g_uiThread = std::this_thread::get_id();
    MessageLoop::instance().setUiThread();

    auto* source = reinterpret_cast<QueueSource*>(g_source_new(&g_queueFuncs, sizeof(QueueSource)));
    source->fd.fd = queue().wake;
    source->fd.events = G_IO_IN;
    g_source_add_poll(&source->source, &source->fd);
    g_source_set_can_recurse(&source->source, TRUE);
    g_source_set_priority(&source->source, G_PRIORITY_DEFAULT);
    g_source_attach(&source->source, nullptr);
    g_source_unref(&source->source);

    GSource* messages = g_unix_fd_source_new(MessageLoop::instance().wakeDescriptor(), G_IO_IN);
    g_source_set_callback(messages, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(serveMessages)),
                          nullptr, nullptr);
    g_source_set_can_recurse(messages, TRUE);
    g_source_attach(messages, nullptr);
    g_source_unref(messages);
    g_started = true;
}

}  // namespace platform::toolkit::detail

namespace platform::toolkit {

bool onUiThread() {
    return !detail::g_started || std::this_thread::get_id() == detail::g_uiThread;
}

bool waitServingCalls(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool serve = detail::g_started && std::this_thread::get_id() == detail::g_uiThread;
    while (!done()) {
        if (serve && detail::queue().runOne()) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        // Wake on a queued call, and look at `done` at least every 10 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{detail::queue().wake, POLLIN, 0};
        poll(serve ? &fd : nullptr, serve ? 1 : 0, static_cast<int>(std::min<long long>(left, 10)));
    }
    return true;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

}  // namespace platform::toolkit

bool XInitXCGUI(int) {
    using namespace platform::toolkit;
    if (detail::g_started) return true;
    // The engine draws into the panes from its own X connections and threads.
    XInitThreads();
    gdk_set_allowed_backends("x11");
    // Nothing here draws with OpenGL: GDK is kept from loading the GL driver at start-up
    // (on a display without a GPU that is Mesa's software renderer, about 50 MB resident).
    // A value the user set is kept.
    g_setenv("GDK_GL", "disable", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    detail::startUiThread();
    detail::installEventHook();
    return true;
}

void XRunXCGUI() {
    if (platform::toolkit::detail::g_topLevels > 0) gtk_main();
}

namespace platform::toolkit {

void onSignal(int signal, std::function<void()> handler) {
    auto* pHandler = new std::function<void()>(std::move(handler));
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signal,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        pHandler, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::toolkit
