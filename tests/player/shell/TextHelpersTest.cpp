// The text conversions into fixed buffers refuse a buffer that is too small.
#include "player/shell/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

TEST(TextHelpersTest, ConvertsWhenTheResultFitsAndLeavesTheBufferAloneOtherwise) {
    char narrow[8];
    std::memset(narrow, '#', sizeof(narrow));
    EXPECT_FALSE(WideToNarrow(L"播放文件", narrow, 12));  // needs 13 bytes
    EXPECT_FALSE(WideToNarrow(L"播放文件", narrow, 0));
    EXPECT_EQ(narrow[0], '#');
    char fits[13];
    EXPECT_TRUE(WideToNarrow(L"播放文件", fits, 13));
    EXPECT_STREQ(fits, "播放文件");

    wchar_t wide[4];
    wmemset(wide, L'#', 4);
    EXPECT_FALSE(NarrowToWide("abcd", wide, 4));  // needs 5 units
    EXPECT_EQ(wide[0], L'#');
    EXPECT_TRUE(NarrowToWide("abc", wide, 4));
    EXPECT_STREQ(wide, L"abc");
    EXPECT_FALSE(NarrowToWide(nullptr, wide, 4));
}
