// Reads what a child process wrote on its standard error for reports of the sanitizers the
// test builds use (AddressSanitizer, LeakSanitizer, UBSan, ThreadSanitizer). A report is a
// fault of the program whatever its exit status: the player ends with 1 on a normal close,
// and a sanitizer may end it with 1 too.
#pragma once

#include <string>

namespace testsupport {

// The lines of `errorText` that open or sum up a sanitizer report, "" when there is none.
std::string sanitizerReport(const std::string& errorText);

// Adds a GoogleTest failure naming `who` and quoting the report when `errorText` holds one;
// true when it did.
bool failOnSanitizerReport(const std::string& who, const std::string& errorText);

}  // namespace testsupport
