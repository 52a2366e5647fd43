// Reads what a log file gained after a starting point, so a test checks the lines its own
// actions wrote (and can wait for a line another thread writes).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

class LogTail {
public:
    // Starts at the file's current end (at its start if it does not exist yet).
    explicit LogTail(std::string path);

    // Everything written to the file since the starting point.
    std::string text() const;
    bool contains(const std::string& needle) const;
    // Polls until the text appears or the limit passes; returns whether it appeared.
    bool waitFor(const std::string& needle, std::chrono::milliseconds limit) const;
    // Moves the starting point to the file's current end.
    void skip();

private:
    std::string path_;
    std::uintmax_t start_ = 0;
};

}  // namespace testsupport
