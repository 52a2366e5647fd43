// A stand-in (a fake, since a real player cannot be held at that moment) for a running player
// that is closing: it listens under a window title, takes the first hand-off's packet and
// closes that connection without answering. It keeps listening, so the title stays found.
#pragma once

#include "platform/system/Thread.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class ClosingInstance {
public:
    explicit ClosingInstance(const std::string& title);
    ~ClosingInstance();
    ClosingInstance(const ClosingInstance&) = delete;
    ClosingInstance& operator=(const ClosingInstance&) = delete;

    bool listening() const { return fd_ >= 0; }
    // The packet taken (the 8-byte tag, then the block); empty until one came.
    std::vector<std::byte> packet() const;

private:
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::byte> packet_;
    platform::Thread taker_;
};

}  // namespace testsupport
