// Recording what reaches a message-only window.
#include "tests/support/PostRecorder.h"

namespace testsupport {

// Marking this thread as the loop's UI thread first lets the test's own calls below dispatch what
// reaches the window.
PostRecorder::PostRecorder() {
    loop_.setUiThread();
    // Each message is appended in arrival order and answered with 0.
    window_ = loop_.createMessageOnlyWindow([this](auto, unsigned int message, auto wParam, auto lParam) {
        posted_.push_back({message, wParam, lParam});
        return std::intptr_t{0};
    });
}

PostRecorder::~PostRecorder() { loop_.unregisterWindow(window_); }

// Dispatching first moves messages still queued into the vector.
const std::vector<Posted>& PostRecorder::all() {
    loop_.dispatchPending();
    return posted_;
}

std::vector<Posted> PostRecorder::of(unsigned int message) {
    std::vector<Posted> result;
    for (const Posted& p : all())
        if (p.message == message) result.push_back(p);
    return result;
}

// Messages recorded before this call, since the last clear(), also count toward `count`.
bool PostRecorder::waitFor(unsigned int message, std::chrono::milliseconds limit, std::size_t count) {
    return loop_.dispatchUntil([&] {
        std::size_t n = 0;
        for (const Posted& p : posted_) n += p.message == message;
        return n >= count;
    }, limit);
}

void PostRecorder::clear() {
    loop_.dispatchPending();
    posted_.clear();
}

}  // namespace testsupport
