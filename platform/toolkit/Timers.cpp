// Window timers: a GLib timeout per window and id that sends WM_TIMER to the window's
// procedure, removed with the window.
#include "platform/toolkit/Internal.h"

namespace platform::toolkit::detail {

namespace {

constexpr unsigned int WM_TIMER = 275;

struct TimerTarget {
    HWINDOW window;
    unsigned int id;
};

gboolean onTimer(gpointer data) {
    // The procedure may kill this timer or close the window: nothing of `data` is read after it.
    const TimerTarget target = *static_cast<TimerTarget*>(data);
    if (!isLive(target.window)) return G_SOURCE_REMOVE;
    sendToProc(target.window, WM_TIMER, target.id, 0);
    return G_SOURCE_CONTINUE;
}

void freeTarget(gpointer data) { delete static_cast<TimerTarget*>(data); }

void killTimer(HWINDOW window, unsigned int id) {
    auto found = window->timers.find(id);
    if (found == window->timers.end()) return;
    g_source_remove(found->second);
    window->timers.erase(found);
}

}  // namespace

void removeTimers(HWINDOW window) {
    for (const auto& [id, source] : window->timers) g_source_remove(source);
    window->timers.clear();
}

}  // namespace platform::toolkit::detail

using namespace platform::toolkit::detail;

void XWnd_SetTimer(HWINDOW hWindow, unsigned int id, unsigned int elapse) {
    post([=] {
        if (!isLive(hWindow)) return;
        killTimer(hWindow, id);
        hWindow->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, elapse, onTimer, new TimerTarget{hWindow, id}, freeTarget);
    });
}

void XWnd_KillTimer(HWINDOW hWindow, unsigned int id) {
    post([=] {
        if (isLive(hWindow)) killTimer(hWindow, id);
    });
}
