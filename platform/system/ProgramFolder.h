// Where the running program lies: its real path (links resolved) and its folder; and where it
// keeps what it remembers between runs.
#pragma once

#include <string>

namespace platform {

// The full path of the running executable, "" when it cannot be read.
std::string programPath();

// The folder of the running executable, without a trailing '/'.
std::string programFolder();

// The folder a program keeps its state in: $XDG_STATE_HOME/<name>, by default
// ~/.local/state/<name>; "" when neither variable is set. Not created here.
std::string stateFolder(const std::string& name);

}  // namespace platform
