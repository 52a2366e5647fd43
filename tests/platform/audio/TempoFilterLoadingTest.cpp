// libavfilter is loaded by the first time-stretching filter opened, not at program start: a
// probe process (linking the audio library, not libavfilter) reports its mappings before and
// after two threads open their first filters at once, with the system's libavfilter and with
// an unusable file found first by libavfilter's soname.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

enum class Laid { Nothing, EmptyFile, OtherLibrary };

struct LoadCase {
    const char* name;
    Laid laid;           // what the search folder holds under libavfilter's soname
    const char* reason;  // why it cannot be loaded ("" when it can); %s: its path there
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const std::string kSoname = CORVISTO_AVFILTER_SONAME;

class TempoFilterLoadingTest : public testing::TestWithParam<LoadCase> {};

TEST_P(TempoFilterLoadingTest, FirstOpenLoadsTheLibraryOrTellsWhyItCannot) {
    const LoadCase& c = GetParam();
    testsupport::TempDir folder;
    const std::string laidPath = folder.file(kSoname);
    if (c.laid == Laid::EmptyFile) folder.write(kSoname, "");
    // a real library (already mapped by the probe) without libavfilter's functions
    if (c.laid == Laid::OtherLibrary) std::filesystem::create_symlink(TEMPO_TEST_AVUTIL_LIBRARY, laidPath);

    // The dynamic loader reads the search path when the probe starts.
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    const std::optional<std::string> saved = inherited ? std::optional<std::string>(inherited) : std::nullopt;
    setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
    testsupport::ChildProcess probe(TEMPO_TEST_PROBE, {});
    const std::optional<int> status = probe.waitExit(std::chrono::seconds(60));
    if (saved) setenv("LD_LIBRARY_PATH", saved->c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");

    ASSERT_EQ(status, 0) << probe.errorOutput();
    std::string reason = c.reason;
    if (reason.find("%s") != std::string::npos) reason.replace(reason.find("%s"), 2, laidPath);
    const std::string opened = reason.empty() ? "ok" : kSoname + " could not be loaded: " + reason;
    EXPECT_EQ(probe.standardOutput(), "before: unmapped\nopen: " + opened + "\nopen: " + opened +
                                          "\nafter: " + (reason.empty() ? "mapped" : "unmapped") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Libraries, TempoFilterLoadingTest,
                         testing::Values(LoadCase{"System", Laid::Nothing, ""},
                                         LoadCase{"NotALibrary", Laid::EmptyFile, "%s: file too short"},
                                         LoadCase{"WithoutTheFunctions", Laid::OtherLibrary,
                                                  "it lacks avfilter_graph_alloc"}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

}  // namespace
