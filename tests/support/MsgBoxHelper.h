// Acting in a message box that the code under test opens and runs on the UI thread, from a
// helper thread while the test turns the loop: the helper waits until a box is open and lies
// over the middle of the window it was opened over, acts (a click, a hand-off, a
// screenshot), then waits for the box to close. A box still open 15 s after the action is
// cancelled from the helper, so a missed click fails the test instead of hanging it.
//
//   testsupport::MsgBoxHelper helper(probe(), MainHandle(), [&] { testsupport::clickAtScreen(x, y); });
//   ... click what opens the box; turn the loop until helper.Done() ...
//   helper.Join();
//   EXPECT_TRUE(helper.ClosedByAction());
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/XWindowProbe.h"

namespace testsupport {

class MsgBoxHelper {
public:
    MsgBoxHelper(const XWindowProbe& probe, unsigned long below, std::function<void()> action);
    ~MsgBoxHelper();
    MsgBoxHelper(const MsgBoxHelper&) = delete;
    MsgBoxHelper& operator=(const MsgBoxHelper&) = delete;

    // The helper has finished (the box closed, or was cancelled, or never showed).
    bool Done() const { return m_bDone.load(); }
    void Join();
    // The box showed, and closed after the action without the helper cancelling it.
    bool ClosedByAction() const { return m_bShown.load() && !m_bLeftOpen.load(); }

private:
    void Run(const XWindowProbe& probe, unsigned long below, const std::function<void()>& action);

    std::atomic<bool> m_bShown{false};
    std::atomic<bool> m_bLeftOpen{false};
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
};

}  // namespace testsupport
