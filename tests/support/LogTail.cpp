// Reading a log file's new part.
#include "tests/support/LogTail.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace testsupport {

namespace {

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw, so a file that does not exist yet counts as size 0
    // and the tail then reads it from its start.
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

LogTail::LogTail(std::string path) : path_(std::move(path)), start_(sizeOf(path_)) {}

std::string LogTail::text() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::string();
    in.seekg(static_cast<std::streamoff>(start_));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LogTail::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

bool LogTail::waitFor(const std::string& needle, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The text is checked before the deadline, so a needle already present is found even with a
    // zero limit; each poll rereads the whole tail, 20 ms apart.
    while (!contains(needle)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Later text(), contains() and waitFor() calls see only what is written after this call.
void LogTail::skip() { start_ = sizeOf(path_); }

}  // namespace testsupport
