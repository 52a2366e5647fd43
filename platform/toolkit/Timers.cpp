// Window timers: WM_TIMER reaches the window's procedure at a steady pace until the timer is
// killed or the window closes.
#include "platform/toolkit/Internal.h"

using namespace platform::toolkit::detail;

namespace {

constexpr unsigned int kTimer = 275;

struct Timer {
    HWINDOW window;
    unsigned int id;
    guint source = 0;
};

gboolean fire(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    // A closed window's timer, or one set again meanwhile, ends here.
    if (!isLive(timer->window)) return G_SOURCE_REMOVE;
    const auto found = timer->window->timers.find(timer->id);
    if (found == timer->window->timers.end() || found->second != timer->source) return G_SOURCE_REMOVE;
    sendToProc(timer->window, kTimer, timer->id, 0);
    return G_SOURCE_CONTINUE;
}

void kill(HWINDOW window, unsigned int id) {
    const auto found = window->timers.find(id);
    if (found == window->timers.end()) return;
    g_source_remove(found->second);
    window->timers.erase(found);
}

}  // namespace

void XWnd_SetTimer(HWINDOW hWindow, unsigned int id, unsigned int milliseconds) {
    post([=] {
        if (!isLive(hWindow)) return;
        kill(hWindow, id);
        auto* timer = new Timer{hWindow, id};
        timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, fire, timer,
                                           [](gpointer data) { delete static_cast<Timer*>(data); });
        hWindow->timers[id] = timer->source;
    });
}

void XWnd_KillTimer(HWINDOW hWindow, unsigned int id) {
    post([=] {
        if (isLive(hWindow)) kill(hWindow, id);
    });
}
