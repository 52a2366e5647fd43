// Captures the debug channel of the test process (CORVISTO_DEBUG) in a file of its own, so
// tests can wait for and count the lines the engine and the plug-ins write.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace testsupport {

class DebugCapture {
public:
    // The process's capture. The first call points CORVISTO_DEBUG at a fresh file: make it
    // before anything writes to the debug channel (in the fixture's SetUp or SetUpTestSuite).
    static DebugCapture& instance();

    // The current end of the captured text, to look only at what comes after it.
    std::size_t mark() const;
    std::string textSince(std::size_t mark) const;
    // How often `text` occurs after `mark`.
    int count(const std::string& text, std::size_t mark) const;
    // Waits until `text` occurs at least `times` times after `mark`; false after `limit`.
    bool waitFor(const std::string& text, std::size_t mark, std::chrono::milliseconds limit, int times = 1) const;
    const std::string& path() const { return path_; }

private:
    DebugCapture();
    ~DebugCapture();
    std::string path_;
};

}  // namespace testsupport
