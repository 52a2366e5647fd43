// The profile reader over libinih.
#include "platform/system/Profile.h"

#include <ini.h>
#include <strings.h>

#include <cstdlib>
#include <optional>

namespace platform {
namespace {

// Holds references to the caller's strings, valid only during ini_parse; value stays empty until
// the first matching entry.
struct Lookup {
    const std::string& section;
    const std::string& key;
    std::optional<std::string> value;
};

// Called for every name=value entry. Returning 1 lets parsing go on. Because only the first match
// is kept, a key repeated later in the section is ignored.
int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (!lookup->value && strcasecmp(section, lookup->section.c_str()) == 0 &&
        strcasecmp(name, lookup->key.c_str()) == 0)
        lookup->value = value;
    return 1;
}

std::optional<std::string> find(const std::string& path, const std::string& section,
                                const std::string& key) {
    Lookup lookup{section, key, std::nullopt};
    // Only a negative result, such as a file that cannot be opened, gives no value; a positive one
    // (a line with a syntax error) still returns any value found.
    if (ini_parse(path.c_str(), onEntry, &lookup) < 0) return std::nullopt;
    return lookup.value;
}

}  // namespace

int profileInt(const std::string& path, const std::string& section, const std::string& key,
               int fallback) {
    const auto value = find(path, section, key);
    // "12abc" gives 12.
    return value ? std::atoi(value->c_str()) : fallback;
}

std::string profileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& fallback) {
    const auto value = find(path, section, key);
    return value ? *value : fallback;
}

}  // namespace platform
