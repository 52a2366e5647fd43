// File times: a file's creation (birth) time where the file system keeps one, else its
// modification time, in milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

std::optional<std::int64_t> fileCreationTimeMs(const std::string& path);

}  // namespace platform
