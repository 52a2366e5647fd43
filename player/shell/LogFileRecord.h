// One known log file of the retention list: its path and its time (creation time of a file
// found at start, or the local time at which the program created it).
#pragma once

#include <cstdint>
#include <string>

struct LogFileRecord {
    std::string szPath;     // full path, '\\' turned into '/'
    std::int64_t nTimeMs;   // milliseconds since the Unix epoch
};
