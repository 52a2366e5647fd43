// UTF-8 and wide text conversion, independent of the locale.
#include "platform/system/TextConversion.h"

#include <gtest/gtest.h>

// The wide string has 12 units: four Chinese characters, the colon, "a.mp4", the space and the
// four-byte sequence as a single unit, which holds only where wchar_t is 32 bits.
TEST(TextConversionTest, RoundTripsChineseAndAstralText) {
    const std::string text = "播放文件:a.mp4 \xF0\x9F\x8E\xA5";
    const std::wstring wide = platform::utf8ToWide(text);
    EXPECT_EQ(wide.size(), 12u);
    EXPECT_EQ(wide[0], L'\u64AD');
    EXPECT_EQ(platform::wideToUtf8(wide), text);
}

TEST(TextConversionTest, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        std::string input;
        std::wstring expected;
    };
    // Each byte of a rejected sequence becomes its own U+FFFD, so the two-byte overlong form gives
    // two and the three-byte surrogate gives three.
    const Case cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xE6\x92", L"\uFFFD\uFFFD"},           // cut sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::utf8ToWide(c.input), c.expected) << c.input;
}

TEST(TextConversionTest, TellsWellFormedTextFromMalformed) {
    struct Case {
        std::string input;
        bool valid;
    };
    // isUtf8 rejects the same inputs that utf8ToWide replaces, and also a four-byte value above
    // U+10FFFF.
    const Case cases[] = {
        {"", true},
        {"1#10.0.0.1#1024#x#4", true},
        {"播放 \xF0\x9F\x8E\xA5", true},
        {"\xEF\xBF\xBD", true},  // U+FFFD itself is a character like any other
        {"a\xFF" "b", false},
        {"\xE6\x92", false},       // cut sequence
        {"\xC0\xAF", false},       // overlong
        {"\xED\xA0\x80", false},   // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isUtf8(c.input), c.valid) << c.input;
}
