// Directory search over opendir and fnmatch.
#include "platform/system/DirectorySearch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

namespace platform {

std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern) {
    std::vector<DirectoryEntry> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    // Entries come in readdir order, with no sorting.
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // FNM_PERIOD means a leading dot must be matched by a literal dot, so "*" skips hidden
        // names such as ".cache".
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
        // stat follows symbolic links, so a link to a folder counts as a directory.
        entries.push_back({entry->d_name, isDirectory(folder + "/" + entry->d_name)});
    }
    closedir(dir);
    return entries;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    // A failed stat, for example on a missing path, gives false.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
