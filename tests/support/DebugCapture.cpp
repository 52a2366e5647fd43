// The debug channel's capture file.
#include "tests/support/DebugCapture.h"

#include "tests/support/TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testsupport {

DebugCapture& DebugCapture::instance() {
    // A function-local static is created once, on the first call, and destroyed at process exit,
    // which removes the file.
    static DebugCapture capture;
    return capture;
}

DebugCapture::DebugCapture() {
    // The pid in the name keeps test processes that run at the same time in separate files.
    path_ = (std::filesystem::temp_directory_path() / ("corvisto-debug-" + std::to_string(getpid()) + ".txt")).string();
    // Removes a file left by an earlier process with the same pid, so the capture starts empty.
    std::filesystem::remove(path_);
    // The 1 overwrites any CORVISTO_DEBUG already set.
    setenv("CORVISTO_DEBUG", path_.c_str(), 1);
}

DebugCapture::~DebugCapture() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// A mark is a byte offset into the whole file, which is reread on each call.
std::size_t DebugCapture::mark() const { return readFile(path_).size(); }

std::string DebugCapture::textSince(std::size_t mark) const {
    const std::string text = readFile(path_);
    // A mark at or past the end gives empty text.
    return mark < text.size() ? text.substr(mark) : std::string();
}

int DebugCapture::count(const std::string& text, std::size_t mark) const {
    const std::string since = textSince(mark);
    int found = 0;
    // Searching resumes after each match, so overlapping occurrences count once: "aa" in "aaa"
    // counts 1.
    for (std::size_t at = since.find(text); at != std::string::npos; at = since.find(text, at + text.size())) ++found;
    return found;
}

bool DebugCapture::waitFor(const std::string& text, std::size_t mark, std::chrono::milliseconds limit,
                           int times) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Rereads the file every 5 ms until enough occurrences appear or the deadline passes.
    while (count(text, mark) < times) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
