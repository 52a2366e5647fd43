// Sanitizer reports in a child's standard error.
#include "tests/support/SanitizerReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace testsupport {

namespace {

// The first line of every report of each sanitizer, and UBSan's one-line diagnostics.
constexpr std::array<const char*, 5> kMarkers = {
    "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:",
    "SUMMARY: UndefinedBehaviorSanitizer"};

// How much of the report a failure quotes: enough for the first stacks.
constexpr std::size_t kQuoted = 6000;

}  // namespace

std::string sanitizerReport(const std::string& errorText) {
    std::istringstream lines(errorText);
    std::string line, report;
    while (std::getline(lines, line)) {
        for (const char* marker : kMarkers) {
            if (line.find(marker) != std::string::npos) {
                report += line + "\n";
                break;
            }
        }
    }
    return report;
}

bool failOnSanitizerReport(const std::string& who, const std::string& errorText) {
    std::size_t first = std::string::npos;
    for (const char* marker : kMarkers) first = std::min(first, errorText.find(marker));
    if (first == std::string::npos) return false;
    const std::size_t lineStart = errorText.rfind('\n', first);
    const std::string quoted = errorText.substr(lineStart == std::string::npos ? 0 : lineStart + 1, kQuoted);
    ADD_FAILURE() << who << " printed a sanitizer report on its standard error:\n" << quoted;
    return true;
}

}  // namespace testsupport
