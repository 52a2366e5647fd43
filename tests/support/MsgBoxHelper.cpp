// A helper thread acting in an open message box.
#include "tests/support/MsgBoxHelper.h"

#include <chrono>
#include <string>

#include "player/ui/CMsgBoxList.h"
#include "tests/support/WaitUntil.h"

namespace testsupport {

MsgBoxHelper::MsgBoxHelper(const XWindowProbe& probe, unsigned long below, std::function<void()> action)
    : m_Thread([this, &probe, below, action = std::move(action)] { Run(probe, below, action); }) {}

MsgBoxHelper::~MsgBoxHelper() { Join(); }

void MsgBoxHelper::Join() {
    if (m_Thread.joinable()) m_Thread.join();
}

void MsgBoxHelper::Run(const XWindowProbe& probe, unsigned long below, const std::function<void()>& action) {
    using namespace std::chrono_literals;
    CMsgBoxList* pList = CMsgBoxList::GetInstance();
    // Open: in the list (before its loop maps it); shown: a window other than the one below
    // lies over that one's middle, where every box is centred.
    if (waitUntil([&] { return pList->GetSize() != 0; }, 30s)) {
        const WindowGeometry g = probe.geometry(below);
        xdotool("mousemove " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + g.height / 2));
        m_bShown = waitUntil([&] { return probe.topLevelUnderPointer() != below; }, 10s);
    }
    if (m_bShown) action();
    if (!waitUntil([&] { return pList->GetSize() == 0; }, 15s)) {
        m_bLeftOpen = true;
        pList->CloseAndDelAll();
    }
    m_bDone = true;
}

}  // namespace testsupport
