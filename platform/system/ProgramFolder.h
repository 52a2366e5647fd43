// Where the running program lies: its real path (links resolved) and its folder.
#pragma once

#include <string>

namespace platform {

// The full path of the running executable, "" when it cannot be read.
std::string programPath();

// The folder of the running executable, without a trailing '/'.
std::string programFolder();

}  // namespace platform
