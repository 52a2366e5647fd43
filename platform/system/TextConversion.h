// UTF-8 to wide text and back, independent of the user's locale. Malformed input is never
// an error: each byte that does not start a valid sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// True when the text is well-formed UTF-8 throughout (no byte would become U+FFFD).
bool isUtf8(std::string_view text);

}  // namespace platform
