// Links that carry a command: the player's URL scheme as web pages and browsers write it, the
// file: URI of a course's marker file, and the links refused because they do not decode.
#include "player/shell/CLog.h"
#include "player/shell/CommandLink.h"
#include "tests/support/LogReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LinkCase {
    std::string arg;
    int result;
    std::string text;  // the decoded command text when result is 1
};

TEST(CommandLinkTest, DecodesLinksAndLeavesOtherArgumentsAlone) {
    const std::string kept = "untouched";
    const LinkCase cases[] = {
        {"corvisto:1%23192.168.1.5%231024%23x%234", 1, "1#192.168.1.5#1024#x#4"},
        {"corvisto://1%23192.168.1.5%231024%23x%234/", 1, "1#192.168.1.5#1024#x#4"},  // as browsers write it
        {"CorVisto:3%2310.0.0.1%230%23%2Fvod%2Fa%20b.mp4%230", 1, "3#10.0.0.1#0#/vod/a b.mp4#0"},
        {"corvisto:1#10.0.0.1#7#x#1", 1, "1#10.0.0.1#7#x#1"},  // '#' left as it is
        {"corvisto:%E8%AF%BE.strg", 1, "\xE8\xAF\xBE.strg"},
        {"corvisto:%2fc%2F1.strg/", 1, "/c/1.strg/"},  // a trailing '/' is dropped only after "//"
        {"corvisto:", 1, ""},
        {"file:///data/my%20course/lesson.strg", 1, "/data/my course/lesson.strg"},
        {"file://localhost/data/c.strg", 1, "/data/c.strg"},
        {"1#10.0.0.1#1024#x#4", 0, kept},
        {"/data/course/lesson.strg", 0, kept},
        {"corvist:1%23", 0, kept},
        {"--help", 0, kept},
        {"corvisto:1%23%FF", -1, kept},     // not UTF-8 once decoded
        {"corvisto:%C3", -1, kept},         // a cut sequence
        {"corvisto:1%2", -1, kept},         // a broken escape
        {"corvisto:1%zz", -1, kept},
        {"corvisto:a%00b", -1, kept},       // NUL cannot travel in the command text
        {"corvisto:a\xFF" "b", -1, kept},   // raw bytes that are not UTF-8
        {"file://server/data/c.strg", -1, kept},  // not a local file
        {"file://", -1, kept},
    };
    CLog::GetInstance()->SetLevel(1);
    for (const LinkCase& c : cases) {
        std::string text = kept;
        const auto mark = testsupport::logMark();
        EXPECT_EQ(DecodeCmdLink(c.arg.c_str(), text), c.result) << c.arg;
        EXPECT_EQ(text, c.text) << c.arg;
        const bool logged = testsupport::logTextSince(mark).find("DecodeCmdLink, " + c.arg + " is no valid link, ignored") !=
                            std::string::npos;
        EXPECT_EQ(logged, c.result < 0) << c.arg;
    }
}

}  // namespace
