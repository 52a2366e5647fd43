// The config.ini profile reader.
#include "platform/system/Profile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// One lookup: the section and key to read, the default passed in, and the value expected back.
struct ProfileCase {
    const char* section;
    const char* key;
    int fallback;
    int expected;
};

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTest, FindsValuesWithoutRegardToCaseOrGivesTheDefault) {
    testsupport::TempDir dir;
    // SourceStyle1 and layout1 both hold an Index1, so the cases also show that keys are kept per
    // section; "Count = 3" has spaces around the equals sign.
    const auto path = dir.write("config.ini",
                                "[config]\nLogLevel=2\n[SourceStyle1]\nCount = 3\nIndex1=12abc\n"
                                "Bad=abc\n[layout1]\nIndex1=-4\n");
    const ProfileCase& c = GetParam();
    EXPECT_EQ(platform::profileInt(path, c.section, c.key, c.fallback), c.expected);
}

// Index1=12abc reads as 12 and Bad=abc as 0, not the default 7, so a present value is parsed as
// atoi parses it; only a missing key or section gives the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTest,
    ::testing::Values(ProfileCase{"config", "LogLevel", 1, 2}, ProfileCase{"CONFIG", "loglevel", 1, 2},
                      ProfileCase{"sourcestyle1", "COUNT", 0, 3},
                      ProfileCase{"SourceStyle1", "Index1", 0, 12},  // atoi rules
                      ProfileCase{"SourceStyle1", "Bad", 7, 0}, ProfileCase{"layout1", "Index1", 0, -4},
                      ProfileCase{"config", "Missing", 9, 9}, ProfileCase{"Nowhere", "LogLevel", 5, 5}));

// A file that cannot be read gives the default for both the integer and the string reader.
TEST(ProfileFileTest, MissingFileGivesTheDefault) {
    EXPECT_EQ(platform::profileInt("/nonexistent/config.ini", "config", "LogLevel", 1), 1);
    EXPECT_EQ(platform::profileString("/nonexistent/config.ini", "config", "x", "d"), "d");
}

}  // namespace
