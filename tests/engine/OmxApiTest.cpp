// The Omx_ interface of libombrix.so without a display: null handles, volume and mute, the
// stop, refused picture sizes, and audio devices that fail.
#include "engine/Ombrix.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kFakeFolder = std::string(ENGINE_TEST_PLUGIN_ROOT) + "/fake";

class OmxApiTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::DebugCapture::instance();
        setenv("OMBRIX_PLUGIN_DIR", kFakeFolder.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_Dir.file("out.raw").c_str(), 1);
    }

    testsupport::TempDir m_Dir;
};

// An ADTS frame header (AAC LC, 44,100 Hz, stereo) before 4096 bytes of PCM for the fake.
std::vector<uint8_t> AudioFrame() {
    std::vector<uint8_t> frame = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC};
    frame.resize(7 + 4096, 0x10);
    return frame;
}

TEST_F(OmxApiTest, NullHandleReturnsTheTableValues) {
    int32_t iLen = 7, nWidth = 7, nHeight = 7;
    const uint8_t data[4] = {};
    EXPECT_EQ(Omx_SetShowRect(nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Omx_SetShowRect2(nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Omx_ShowRect2(nullptr, 1), 0);
    EXPECT_EQ(Omx_SetVideoData(nullptr, data, 4, 16, 16), 0);
    EXPECT_EQ(Omx_SetAudioData(nullptr, data, 4, 44100), 0);
    EXPECT_EQ(Omx_ClearMediaData(nullptr), 0);
    EXPECT_EQ(Omx_GetYUVData(nullptr, &iLen, &nWidth, &nHeight), nullptr);
    EXPECT_EQ(iLen + nWidth + nHeight, 21);
    EXPECT_EQ(Omx_SetMute(nullptr, 1), 1);
    EXPECT_EQ(Omx_UnInit(nullptr), 0);
    EXPECT_EQ(Omx_SetScale(nullptr, 1), 1);
    EXPECT_EQ(Omx_SetVolume(nullptr, 30), 1);
    EXPECT_EQ(Omx_GetVolume(nullptr), 0);
    EXPECT_EQ(Omx_ReShowVideo(nullptr), 0);
    EXPECT_EQ(Omx_GetAudioDelay(nullptr), -1);
}

TEST_F(OmxApiTest, SysInitPrimesTheAvcodecPluginFile) {
    struct Case {
        const char* name;
        const char* source;  // copied in as Fenwa_avcodec.so; null: no such file
        int32_t nExpected;
    };
    const std::string strPlugin = std::string(ENGINE_TEST_PLUGIN_ROOT) + "/choice/Fenwa_alpha.so";
    const std::vector<Case> cases = {{"loadable", strPlugin.c_str(), 1}, {"absent", nullptr, -1}, {"not a library", "", 0}};
    for (const Case& c : cases) {
        testsupport::TempDir folder;
        if (c.source) folder.write("Fenwa_avcodec.so", *c.source ? testsupport::readFile(c.source) : "junk");
        setenv("OMBRIX_PLUGIN_DIR", folder.path().c_str(), 1);
        EXPECT_EQ(Omx_SysInit(), c.nExpected) << c.name;
    }
}

TEST_F(OmxApiTest, VolumeWrapsModulo101AndMuteNeedsAnOpenOutput) {
    OmxPlayer player = Omx_Init();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Omx_GetVolume(player), 50);
    const std::vector<std::pair<int32_t, int32_t>> cases = {{150, 49}, {100, 100}, {101, 0}, {0, 0}, {37, 37}, {-5, 0}};
    for (const auto& [nSet, nExpected] : cases) {
        EXPECT_EQ(Omx_SetVolume(player, nSet), 1);
        EXPECT_EQ(Omx_GetVolume(player), nExpected) << nSet;
    }
    EXPECT_EQ(Omx_SetMute(player, 1), 0);  // the output is not open yet
    int32_t iLen = 0, nWidth = 0, nHeight = 0;
    EXPECT_EQ(Omx_GetYUVData(player, &iLen, &nWidth, &nHeight), nullptr);  // nothing shown
    EXPECT_EQ(Omx_UnInit(player), 1);
}

TEST_F(OmxApiTest, InitThenUnInitStopsTwiceWithBothReleaseLines) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    OmxPlayer player = Omx_Init();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Omx_UnInit(player), 1);
    EXPECT_EQ(capture.count("audio release\n", mark), 2);
    EXPECT_EQ(capture.count("video release\n", mark), 2);
}

TEST_F(OmxApiTest, RefusesInvalidFramesAndClearsTheQueue) {
    OmxPlayer player = Omx_Init();
    ASSERT_NE(player, nullptr);
    const uint8_t data[4] = {0, 0, 1, 9};
    EXPECT_EQ(Omx_SetVideoData(player, data, -1, 16, 16), 0);
    EXPECT_EQ(Omx_SetVideoData(player, nullptr, 4, 16, 16), 0);
    EXPECT_EQ(Omx_SetAudioData(player, data, -4, 44100), 0);
    EXPECT_EQ(Omx_SetVideoData(player, nullptr, 0, 0, 0), 1);  // an empty frame is queued
    Omx_ClearMediaData(player);
    EXPECT_EQ(Omx_UnInit(player), 1);
}

TEST_F(OmxApiTest, PictureBeyondTheLargestSideIsRefusedBeforeAnySetUp) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    OmxPlayer player = Omx_Init();
    ASSERT_NE(player, nullptr);
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 0x80);
    ASSERT_EQ(Omx_SetVideoData(player, frame.data(), static_cast<int32_t>(frame.size()), OMX_MAX_PICTURE_SIDE + 1, 2160), 1);
    ASSERT_EQ(Omx_SetVideoData(player, frame.data(), 16, -640, 480), 1);
    EXPECT_TRUE(capture.waitFor("video frame -640 x 480 refused", mark, 10s));
    EXPECT_EQ(capture.count("video frame 8193 x 2160 refused", mark), 1);
    EXPECT_EQ(capture.count("#####exit CDecoderManager()", mark), 0);  // no decoder was opened
    // A frame that fits is set up as usual (no window yet: the decoder still opens).
    ASSERT_EQ(Omx_SetVideoData(player, frame.data(), 64 * 48 * 3 / 2, 64, 48), 1);
    EXPECT_TRUE(capture.waitFor("#####exit CDecoderManager()", mark, 10s));
    EXPECT_EQ(Omx_UnInit(player), 1);
}

struct FailingDevice {
    const char* name;
    const char* diskFile;
    const char* expectedLine;
};

void PrintTo(const FailingDevice& device, std::ostream* os) { *os << device.name; }

class OmxFailingAudioTest : public OmxApiTest, public testing::WithParamInterface<FailingDevice> {};

// Audio frames keep coming from the caller while the output cannot open or has lost its
// device; the player still stops, its worker ending and the audio output released. (How
// long the stop takes is measured in bench/engine.)
TEST_P(OmxFailingAudioTest, PlayerStillStops) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    setenv("SDL_DISKAUDIOFILE", GetParam().diskFile, 1);
    OmxPlayer player = Omx_Init();
    ASSERT_NE(player, nullptr);
    std::atomic<bool> bFeeding{true};
    std::atomic<int> nFed{0};
    std::thread feeder([&] {
        const auto frame = AudioFrame();
        while (bFeeding.load()) {
            Omx_SetAudioData(player, frame.data(), static_cast<int32_t>(frame.size()), 44100);
            ++nFed;
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_TRUE(capture.waitFor(GetParam().expectedLine, mark, 10s));
    // The worker runs into the failing device with the frames that come after it failed.
    const int nAtFailure = nFed.load();
    EXPECT_TRUE(testsupport::waitUntil([&] { return nFed.load() >= nAtFailure + 60; }, 10s));
    bFeeding.store(false);
    feeder.join();
    EXPECT_EQ(Omx_UnInit(player), 1);
    EXPECT_GE(capture.count("audio release", mark), 1);
    EXPECT_GE(capture.count("video release", mark), 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, OmxFailingAudioTest,
                         testing::Values(FailingDevice{"CannotOpen", "/nonexistent-folder/out.raw",
                                                       "Audio device init failed 3 ++++"},
                                         FailingDevice{"Disappears", "/dev/full", " 2--44100--16--4 \r\n"}),
                         [](const testing::TestParamInfo<FailingDevice>& info) { return std::string(info.param.name); });

}  // namespace
