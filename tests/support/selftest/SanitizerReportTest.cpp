// A fault in a child process fails the test that started it, though the child ends with the same
// status as a clean run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

namespace {

constexpr std::chrono::milliseconds kLimit{30000};

TEST(SanitizerReportTest, AFaultInAChildFailsTheTest) {
    for (const char* fault : {"use-after-free", "leak", "overflow"}) {
        SCOPED_TRACE(fault);
        EXPECT_NONFATAL_FAILURE(
            {
                testsupport::ChildProcess child(PLANTED_FAULT_PROGRAM, {fault});
                child.waitExit(kLimit);
            },
            "printed a sanitizer report");
    }
}

TEST(SanitizerReportTest, ACleanChildEndingWithOnePasses) {
    testsupport::ChildProcess child(PLANTED_FAULT_PROGRAM, {"none"});
    EXPECT_EQ(child.waitExit(kLimit), 1);
}

}  // namespace
