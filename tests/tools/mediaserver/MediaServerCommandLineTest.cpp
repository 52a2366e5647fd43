// The simulator's command line: --help documents every flag the program accepts, wrong
// flags and busy addresses end it with their exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <set>

#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Exit status and merged output of one run of the simulator program.
struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the program through the shell with the given arguments, reads all of its output until end
// of file, then waits for it to exit.
ProgramRun run(const std::string& arguments) {
    ProgramRun result;
    // The 2>&1 sends the error stream into the same pipe, so failure messages show in the output.
    const std::string command = testsupport::mediaServerProgram() + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    // A run ended by a signal rather than an exit reports -1, which matches none of the statuses
    // the tests expect.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

TEST(MediaServerCommandLineTest, HelpDocumentsEveryFlagItAccepts) {
    const ProgramRun help = run("--help");
    ASSERT_EQ(help.status, 0);
    testsupport::TempDir folder;
    const std::string file = folder.write("faults.txt", "wrong-conf-id\n");
    // Every "--flag VALUE" of the help is accepted with a value of the placeholder's kind.
    std::set<std::string> documented;
    std::istringstream lines(help.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines that start with two spaces and two dashes document a flag; every other help
        // line is skipped.
        if (line.rfind("  --", 0) != 0) continue;
        std::istringstream words(line);
        std::string name, kind;
        words >> name >> kind;
        // The second word names the value's kind, and everything from '[' on is cut, so FILE[...]
        // becomes FILE.
        kind = kind.substr(0, kind.find('['));
        // A second word that is empty or not all capitals is description text, as in "  --help
        // show this", so the flag is taken to need no value.
        if (kind.empty() || kind.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) kind.clear();
        documented.insert(name);
        std::string value;
        if (kind == "FILE") value = file;
        else if (kind == "DIR") value = folder.path();
        else if (kind == "A") value = "127.0.0.1";
        else if (kind == "CODE") value = "34102";
        else if (!kind.empty()) value = "1";
        // The trailing --help is expected to end the run with status 0 once the flag and its value
        // have parsed, so no server is left running.
        const ProgramRun accepted = run(name + " " + value + " --help");
        EXPECT_EQ(accepted.status, 0) << name << " " << value << ": " << accepted.output;
    }
    // Each of these must be among the documented flags, so dropping one from the help fails here.
    for (const char* expected : {"--address", "--live-media", "--vod-dir", "--request-log", "--refuse-connections",
                                 "--close-after", "--silent-after", "--return-code", "--wrong-conf-id", "--trailer",
                                 "--split-frames", "--oversized-answer", "--rtp-drop", "--rtp-duplicate", "--rtp-reorder",
                                 "--rtp-garbage", "--web-delay", "--fault-script"}) {
        EXPECT_TRUE(documented.count(expected)) << expected;
    }
}

TEST(MediaServerCommandLineTest, RefusesBadFlagsAndBusyAddresses) {
    // Unknown flags and out-of-range values end with status 2; a missing media file ends with 4.
    EXPECT_EQ(run("--no-such-flag").status, 2);
    EXPECT_EQ(run("--rtp-drop 150").status, 2);
    EXPECT_EQ(run("--address 10.0.0.1").status, 2) << "loopback only";
    EXPECT_EQ(run("--live-media /nonexistent.mp4").status, 4);
    // The running process holds its address, so a second program asked to bind the same one ends
    // with status 3.
    testsupport::MediaServerProcess first;
    EXPECT_EQ(run("--address " + first.address()).status, 3);
}
