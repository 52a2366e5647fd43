// File creation time over statx.
#include "platform/system/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<std::int64_t> fileCreationTimeMs(const std::string& path) {
    struct statx info {};
    // Both birth and modification time are requested; stx_mask reports which ones the file system
    // actually supplied.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    const statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    // Example: tv_sec 10 and tv_nsec 999,999,999 give 10999.
    return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000;
}

}  // namespace platform
