// The profile reader for INI files such as config.ini: sections and keys are found without
// regard to letter case, and a missing file, section or key gives the default.
#pragma once

#include <string>

namespace platform {

// The integer value of `key` in `section` of the file at `path`. Like GetPrivateProfileInt,
// the value is read with atoi rules (leading digits, optional sign; "abc" gives 0).
int profileInt(const std::string& path, const std::string& section, const std::string& key,
               int fallback);

// The text value of `key` in `section`, or `fallback`.
std::string profileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& fallback);

}  // namespace platform
