// The debug channel, standing in for the debugger output: silent unless CORVISTO_DEBUG is
// set, to "stderr" (or "1") for the standard error stream, or to a file path to append to.
#pragma once

#include <string_view>

namespace platform {

// Writes the text as it stands (callers end their lines themselves). Thread-safe.
void debugOutput(std::string_view text);

// True when the channel goes somewhere, so callers may skip formatting otherwise.
bool debugEnabled();

}  // namespace platform
