// The XDG user directories: user-dirs.dirs is a list of NAME="value" lines written by
// xdg-user-dirs-update, read here the way xdg-user-dir reads it.
#include "platform/system/UserFolders.h"

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

constexpr const char* kHomePrefix = "$HOME";

std::string home() {
    const char* pHome = std::getenv("HOME");
    return pHome ? pHome : "";
}

void trimTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The folder of one XDG_<NAME>_DIR line's quoted value, "" when the value is not one the
// format allows (only "$HOME/..." or an absolute path; backslash escapes the next character).
std::string folderOfValue(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"') return "";
    std::string value;
    bool bClosed = false;
    for (std::size_t i = 1; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '\\' && i + 1 < quoted.size()) {
            value += quoted[++i];
        } else if (c == '"') {
            bClosed = true;
            break;
        } else {
            value += c;
        }
    }
    if (!bClosed) return "";
    std::string folder;
    if (value.compare(0, 5, kHomePrefix) == 0 && (value.size() == 5 || value[5] == '/')) {
        folder = home() + value.substr(5);
    } else if (!value.empty() && value.front() == '/') {
        folder = value;
    }
    trimTrailingSlashes(folder);
    return folder;
}

}  // namespace

std::string picturesFolder() {
    std::string config;
    if (const char* pConfig = std::getenv("XDG_CONFIG_HOME"); pConfig && *pConfig == '/')
        config = pConfig;
    else if (!home().empty())
        config = home() + "/.config";
    std::string folder;
    std::ifstream dirs(config + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=";
    for (std::string line; !config.empty() && std::getline(dirs, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        // The last valid line wins, as when the shell sources the file.
        if (std::string value = folderOfValue(line.substr(start + key.size())); !value.empty()) folder = value;
    }
    if (folder.empty()) folder = home();
    trimTrailingSlashes(folder);
    return folder;
}

}  // namespace platform
