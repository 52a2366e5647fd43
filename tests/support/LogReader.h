// Reads what the process's log has written so far, for tests that check log lines. A test
// program linking this logs into a temporary folder of its own, removed when it ends.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// The current log file's whole content ("" before the first entry).
std::string currentLogText();

// True when the current log file holds `line` (a whole entry text).
bool logContains(const std::string& line);

// A point in the log: the current file and its length. logTextSince reads what came after
// it, also when the log moved on to a new file meanwhile (the 5 MiB limit).
struct LogMark {
    std::string path;
    std::size_t offset = 0;
};
LogMark logMark();
std::string logTextSince(const LogMark& mark);

}  // namespace testsupport
