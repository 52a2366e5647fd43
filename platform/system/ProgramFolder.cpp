// The program path from /proc/self/exe, and the state folder from the XDG variables.
#include "platform/system/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string programPath() {
    std::error_code error;
    // /proc/self/exe is a link to the running executable; the error_code overload reports failure
    // instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string programFolder() {
    const std::string path = programPath();
    // "/opt/app/bin/prog" gives "/opt/app/bin"; a program directly under "/" gives "", as does an
    // unreadable path.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string stateFolder(const std::string& name) {
    // An empty variable counts as unset, and XDG_STATE_HOME takes precedence over HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/" + name;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/" + name;
    return std::string();
}

}  // namespace platform
