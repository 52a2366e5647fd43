// How both plug-ins load their decoding library: absent and later present, present but
// unusable, two first decoders at once, the priming call and the debug channel. Each case
// runs in a fresh child process, since a loaded library stays for the life of a process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/plugins/support/FenwaPlugin.h"
#include "tests/plugins/support/FreshProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaPackets.h"
#include "tests/support/TempDir.h"

namespace {

using plugintest::FenwaPlugin;
using Links = std::vector<std::pair<std::string, std::string>>;  // name in the folder, target

// Names the folder where both plug-ins look for their libraries. Setting it to an empty temporary
// folder makes the decoder fail to open, so inside these tests that folder is searched in place of
// the system's copies.
const char* const kLibraryFolderVariable = "CORVISTO_DECODER_LIBRARY_DIR";

// Describes one plug-in: the file to load, the type code its decoders are opened with, and three
// sets of links that the cases write into the library folder. Each link is a name in the folder
// and its target.
struct PluginCase {
    const char* name;
    const char* file;
    uint32_t type;
    Links complete;  // the libraries the plug-in needs
    Links broken;    // loads, but cannot be used
    Links impostor;  // another library under the name of the first one
};

// Gives the case's name to googletest for parameter printing, in place of a byte dump of the
// struct.
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }

// The plug-in needs two names in the folder. Linking the avcodec name alone gives the broken set,
// and pointing the avcodec name at the FAAD library gives the impostor set.
const PluginCase kAvcodec{"Avcodec",
                          "Fenwa_avcodec.so",
                          FENWA_TYPE_H264,
                          {{CORVISTO_AVCODEC_SONAME, FENWA_TEST_AVCODEC_LIBRARY},
                           {CORVISTO_AVUTIL_SONAME, FENWA_TEST_AVUTIL_LIBRARY}},
                          // libavcodec without libavutil beside it
                          {{CORVISTO_AVCODEC_SONAME, FENWA_TEST_AVCODEC_LIBRARY}},
                          {{CORVISTO_AVCODEC_SONAME, FENWA_TEST_FAAD_LIBRARY}}};
// The broken and impostor sets are the same link here: the avutil library placed under FAAD2's
// name.
const PluginCase kAac{"Aac",
                      "Fenwa_aac.so",
                      FENWA_TYPE_AAC,
                      {{CORVISTO_FAAD_SONAME, FENWA_TEST_FAAD_LIBRARY}},
                      // a real library by FAAD2's name, without its functions
                      {{CORVISTO_FAAD_SONAME, FENWA_TEST_AVUTIL_LIBRARY}},
                      {{CORVISTO_FAAD_SONAME, FENWA_TEST_AVUTIL_LIBRARY}}};

// Opens a decoder of the given type with set-up values the plug-in takes. AAC gets a 44100 Hz
// sound format and two configuration bytes. Every other type gets a 320 x 240 picture format and
// no configuration. The result is null when the plug-in refuses or cannot reach its library.
FenwaDecoder createDecoder(const FenwaPlugin& plugin, uint32_t type) {
    if (type == FENWA_TYPE_AAC) {
        const FenwaSoundFormat format = plugintest::soundFormat(44100);
        const uint8_t config[2] = {0x12, 0x10};
        return plugin.mediaInit(type, &format, config, 2);
    }
    const FenwaPictureFormat format = plugintest::pictureFormat(320, 240);
    return plugin.mediaInit(type, &format, nullptr, 0);
}

// Any existing entry is removed first because create_symlink fails on a name that is already
// there. This happens when a later set relinks a name, as the complete set does after the broken
// or impostor one. Removing an absent name only returns false.
void link(const testsupport::TempDir& folder, const Links& links) {
    for (const auto& [name, target] : links) {
        std::filesystem::remove(folder.file(name));
        std::filesystem::create_symlink(target, folder.file(name));
    }
}

class LoadingTest : public ::testing::TestWithParam<PluginCase> {};

// A failed load is not remembered. The plug-in tries again on every call, so linking the libraries
// later into the same folder lets the third call succeed in the same process.
TEST_P(LoadingTest, AbsentLibraryIsTriedAgainUntilItIsThere) {
    const PluginCase& c = GetParam();
    EXPECT_TRUE(plugintest::runInFreshProcess([&] {
        testsupport::TempDir folder;
        // The third argument 1 overwrites any value inherited from the environment, so only this
        // empty folder is searched.
        setenv(kLibraryFolderVariable, folder.path().c_str(), 1);
        FenwaPlugin plugin(c.file);
        EXPECT_EQ(createDecoder(plugin, c.type), nullptr);
        EXPECT_EQ(createDecoder(plugin, c.type), nullptr);
        // Links are added while the plug-in stays loaded, with no new FenwaPlugin in between.
        link(folder, c.complete);
        FenwaDecoder decoder = createDecoder(plugin, c.type);
        EXPECT_NE(decoder, nullptr);
        EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    }));
}

// The opposite of the absent case: a library that loads but lacks what the plug-in needs stays a
// failure. Replacing it with the complete set does not make a later call succeed.
TEST_P(LoadingTest, UnusableLibraryFailsForGood) {
    const PluginCase& c = GetParam();
    EXPECT_TRUE(plugintest::runInFreshProcess([&] {
        testsupport::TempDir folder;
        setenv(kLibraryFolderVariable, folder.path().c_str(), 1);
        link(folder, c.broken);
        FenwaPlugin plugin(c.file);
        EXPECT_EQ(createDecoder(plugin, c.type), nullptr);
        // Removes the broken link and writes the complete set over it.
        link(folder, c.complete);
        EXPECT_EQ(createDecoder(plugin, c.type), nullptr);
    }));
}

// Both threads block on the latch until both have arrived, so the plug-in's first load of its
// library is entered from two threads at nearly the same moment. Each must still get its own
// working decoder, released exactly once.
TEST_P(LoadingTest, TwoThreadsCreateTheFirstDecodersAtOnce) {
    const PluginCase& c = GetParam();
    EXPECT_TRUE(plugintest::runInFreshProcess([&] {
        FenwaPlugin plugin(c.file);
        std::latch start(2);
        FenwaDecoder decoders[2] = {};
        std::vector<std::thread> threads;
        for (FenwaDecoder& decoder : decoders) {
            // The reference capture takes the array element the loop variable names. Each thread
            // writes its own slot, and the array outlives the joins below.
            threads.emplace_back([&] {
                start.arrive_and_wait();
                decoder = createDecoder(plugin, c.type);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (FenwaDecoder decoder : decoders) {
            EXPECT_NE(decoder, nullptr);
            EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
        }
    }));
}

// Runs in the test process itself. Each step starts a separate probe process, so every run loads
// the plug-in and its library afresh.
TEST_P(LoadingTest, ProgramFolderComesBeforeTheSystem) {
    const PluginCase& c = GetParam();
    // The probe runs from a folder of its own, which is then its program folder.
    testsupport::TempDir folder;
    // The copy is what makes the temporary folder the probe's program folder, the folder the links
    // are then written into.
    const std::string probe = folder.file("fenwa_probe");
    std::filesystem::copy_file(FENWA_TEST_PROBE, probe);
    // The plug-in itself is taken from the build's program folder, named by an environment
    // variable.
    const std::string pluginPath = std::string(std::getenv("CORVISTO_PROGRAM_DIR")) + "/" + c.file;
    // Splits the 32-bit type code into four characters, lowest byte first, followed by a
    // terminating zero, so it can be passed as one command-line argument.
    const char code[5] = {char(c.type), char(c.type >> 8), char(c.type >> 16), char(c.type >> 24), 0};
    // Each run starts the probe with the plug-in path and the type code, then waits up to 60
    // seconds for its exit status.
    auto run = [&] {
        testsupport::ChildProcess child(probe, {pluginPath, code});
        return child.waitExit(std::chrono::seconds(60));
    };
    // With no folder override, the plug-in falls back to its own search order, which is what this
    // case checks.
    unsetenv(kLibraryFolderVariable);
    EXPECT_EQ(run(), 0) << "the system's library, with nothing in the program folder";
    // Another library by that name in the program folder is taken in place of the system's.
    link(folder, c.impostor);
    // The probe's exit status changes from 0 to 1 once the impostor sits in the program folder.
    EXPECT_EQ(run(), 1);
    // Replaces the impostor link with the complete set, so the program folder's copy is now usable
    // and the probe exits 0 again.
    link(folder, c.complete);
    EXPECT_EQ(run(), 0);
}

// The name generator makes the instances read Plugins/LoadingTest.<test>/Avcodec and /Aac.
INSTANTIATE_TEST_SUITE_P(Plugins, LoadingTest, ::testing::Values(kAvcodec, kAac),
                         [](const auto& info) { return std::string(info.param.name); });

// CORVISTO_DEBUG names the file that receives the debug channel. After the priming call,
// libavcodec's own log lines must land in that file.
TEST(AvcodecLoadingTest, PrimingRoutesFfmpegsLogIntoTheDebugChannel) {
    EXPECT_TRUE(plugintest::runInFreshProcess([] {
        testsupport::TempDir folder;
        const std::string log = folder.file("debug.txt");
        setenv("CORVISTO_DEBUG", log.c_str(), 1);
        FenwaPlugin plugin("Fenwa_avcodec.so");
        // The priming call: type NONE with no format or configuration, which gives back null.
        EXPECT_EQ(plugin.mediaInit(FENWA_TYPE_NONE, nullptr, nullptr, 0), nullptr);

        FenwaDecoder decoder = createDecoder(plugin, FENWA_TYPE_H264);
        ASSERT_NE(decoder, nullptr);
        // A slice whose picture parameter set never came: libavcodec complains in its log.
        const uint8_t slice[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
        // Holds one 4:2:0 picture of 320 x 240: 76800 + 38400 = 115200 bytes.
        std::vector<uint8_t> output(320 * 240 * 3 / 2);
        int32_t length = 0;
        // The trailing zeros are the input padding and are left out of the length. The call still
        // returns 1 though no picture comes out.
        EXPECT_EQ(plugin.startDecode(decoder, slice, sizeof slice - FENWA_INPUT_PADDING, output.data(), &length), 1);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
        // On failure, the whole log is printed to show what was written instead.
        EXPECT_NE(testsupport::readFile(log).find("non-existing PPS"), std::string::npos) << testsupport::readFile(log);
    }));
}

// With the library folder empty, priming must write the load failure into the debug channel.
TEST(AvcodecLoadingTest, PrimingWithoutTheLibrarySaysSo) {
    EXPECT_TRUE(plugintest::runInFreshProcess([] {
        testsupport::TempDir folder;
        const std::string log = folder.file("debug.txt");
        setenv("CORVISTO_DEBUG", log.c_str(), 1);
        setenv(kLibraryFolderVariable, folder.path().c_str(), 1);
        FenwaPlugin plugin("Fenwa_avcodec.so");
        EXPECT_EQ(plugin.mediaInit(FENWA_TYPE_NONE, nullptr, nullptr, 0), nullptr);
        const std::string text = testsupport::readFile(log);
        // Only the start of the line is matched, since the text after "failed: " varies with the
        // system.
        EXPECT_NE(text.find("Fenwa_avcodec, load " CORVISTO_AVCODEC_SONAME " failed: "), std::string::npos) << text;
        EXPECT_NE(text.find("get error\n"), std::string::npos) << text;
    }));
}

// Priming the AAC plug-in must not load FAAD2. Only creating the first decoder loads it.
TEST(AacLoadingTest, PrimingLeavesFaadUnloaded) {
    EXPECT_TRUE(plugintest::runInFreshProcess([] {
        auto faadLoaded = [] {
            // RTLD_NOLOAD gives a handle only if the library is already in the process and never
            // loads it. The dlclose gives back the reference that this check took.
            void* handle = dlopen(CORVISTO_FAAD_SONAME, RTLD_NOW | RTLD_NOLOAD);
            if (handle) dlclose(handle);
            return handle != nullptr;
        };
        FenwaPlugin plugin("Fenwa_aac.so");
        EXPECT_EQ(plugin.mediaInit(FENWA_TYPE_NONE, nullptr, nullptr, 0), nullptr);
        EXPECT_FALSE(faadLoaded());
        FenwaDecoder decoder = createDecoder(plugin, FENWA_TYPE_AAC);
        EXPECT_NE(decoder, nullptr);
        EXPECT_TRUE(faadLoaded());
        EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    }));
}

}  // namespace
