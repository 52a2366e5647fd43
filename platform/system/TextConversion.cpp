// Hand-written UTF-8 codec: std::codecvt is deprecated and locale-bound.
#include "platform/system/TextConversion.h"

#include <cstdint>

namespace platform {
namespace {

// Stands for each byte that does not start a valid sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one sequence at `text[pos]`, advancing `pos`; malformed input takes one byte.
char32_t decodeOne(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0, minimum = 0;
    // Leads 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx start sequences of 1 to 4 bytes. A stray
    // continuation byte or a lead from 0xF8 to 0xFF falls to the final else.
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it becomes
        // U+FFFD and takes one byte.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the text takes just its lead, and the bytes after it are
    // decoded on their own.
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            // Only the lead is taken, so the offending byte starts the next decode: E2 41 gives
            // U+FFFD and then 'A'.
            ++pos;
            return kReplacement;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    // This rejects values above U+10FFFF, which leads F4 to F7 can produce, and surrogates such as
    // ED A0 80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return value;
}

void encodeOne(char32_t value, std::string& out) {
    // Wide units that are not Unicode scalar values are written as U+FFFD, which is EF BF BD.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        // Example: U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        // Code points 0x10000 to 0x10FFFF take four bytes.
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    // Each code point must fit a single wchar_t unit.
    static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");
    std::wstring out;
    // Decoding never yields more units than there are input bytes, so this reserve is enough.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out += static_cast<wchar_t>(decodeOne(text, pos));
    return out;
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // Going through uint32_t turns a negative wchar_t into a value above U+10FFFF, which encodeOne
    // then replaces.
    for (wchar_t unit : text) encodeOne(static_cast<char32_t>(static_cast<std::uint32_t>(unit)), out);
    return out;
}

bool isUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // A malformed sequence takes one byte; an encoded U+FFFD takes three.
        if (decodeOne(text, pos) == kReplacement && pos - start == 1) return false;
    }
    // Empty text counts as well-formed.
    return true;
}

}  // namespace platform
