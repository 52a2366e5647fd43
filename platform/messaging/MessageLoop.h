// Window messages without a window system: each window handle has a procedure that runs on
// the UI thread. Any thread may post a message (queued, the caller goes on) or send one (the
// caller waits for the procedure's result). The UI thread's loop is woken through a file
// descriptor that becomes readable while messages wait, so a toolkit can watch it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// A window handle: an X11 window's XID as a pointer-sized value, or a message-only window's
// number. 0 is no window.
using WindowHandle = std::uintptr_t;

using WindowProcedure =
    std::function<std::intptr_t(WindowHandle window, unsigned int message, std::uintptr_t wParam,
                                std::intptr_t lParam)>;

class MessageLoop {
public:
    // The process's loop. The thread that first calls dispatch functions is the UI thread
    // unless setUiThread named another one.
    static MessageLoop& instance();

    // Makes the calling thread the UI thread.
    void setUiThread();
    bool onUiThread() const;

    // Gives a window (an X window's XID) its procedure; replaces an earlier one.
    void registerWindow(WindowHandle window, WindowProcedure procedure);
    // Forgets the window; messages still queued for it are dropped.
    void unregisterWindow(WindowHandle window);
    // A window that only receives messages: a handle no X server hands out (bit 30 set).
    WindowHandle createMessageOnlyWindow(WindowProcedure procedure);

    // Queues the message; false when the window is unknown.
    bool post(WindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);
    // Runs the procedure on the UI thread and returns its result (at once when called on
    // the UI thread); 0 when the window is unknown or gone before its turn.
    std::intptr_t send(WindowHandle window, unsigned int message, std::uintptr_t wParam,
                       std::intptr_t lParam);
    // Takes back a sent message that still waits in the queue (its sender gets 0), so a
    // sender can be released while the UI thread is not dispatching; false when no such
    // message waits (not sent yet, or already taken by the UI thread).
    bool withdraw(WindowHandle window, unsigned int message, std::intptr_t lParam);

    // Readable while messages wait; for a toolkit's main loop to watch.
    int wakeDescriptor() const;

    // Runs every message queued now, in order, on the calling thread; returns how many.
    std::size_t dispatchPending();
    // Dispatches as messages arrive until `done` is true (checked after each message and at
    // the start) or `limit` passes; returns `done()`.
    bool dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    MessageLoop();
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
