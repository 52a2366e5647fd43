// Wildcard search in one folder, in the order the file system lists the entries.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};

// The entries of `folder` whose names match the shell wildcard `pattern` ('*' and '?'),
// "." and ".." excluded. An absent or unreadable folder gives no entries.
std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern);

// True when `path` names an existing directory.
bool isDirectory(const std::string& path);

}  // namespace platform
