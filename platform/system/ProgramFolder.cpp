// The program path from /proc/self/exe.
#include "platform/system/ProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string programPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string programFolder() {
    const std::string path = programPath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace platform
