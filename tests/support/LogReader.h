// Reads what the process's log has written so far, for tests that check log lines.
#pragma once

#include <string>

namespace testsupport {

// The current log file's whole content ("" before the first entry).
std::string currentLogText();

// True when the current log file holds `line` (a whole entry text).
bool logContains(const std::string& line);

}  // namespace testsupport
