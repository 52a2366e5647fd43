// The engine with the real decoder plug-ins from the program folder: access units of real
// H.264 clips shown in an X11 window of a private Xvfb, and an AAC tone played through SDL's
// disk driver at the right rate and pitch.
#include "engine/Ombrix.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/ElementaryStreams.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::colourNear;

const std::string kProgramFolder = std::getenv("CORVISTO_PROGRAM_DIR") ? std::getenv("CORVISTO_PROGRAM_DIR") : "";

class OmxRealClipTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DebugCapture::instance();
        s_pServer = std::make_unique<testsupport::XvfbServer>();
        s_pServer->exportDisplay();
    }
    static void TearDownTestSuite() { s_pServer.reset(); }

    void SetUp() override {
        setenv("OMBRIX_PLUGIN_DIR", kProgramFolder.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_Dir.file("tone.raw").c_str(), 1);
        m_hPlayer = Omx_Init();
        ASSERT_NE(m_hPlayer, nullptr);
    }
    void TearDown() override {
        if (m_hPlayer) Omx_UnInit(m_hPlayer);
    }

    // Hands every unit over in order, waiting while the queue is full.
    void FeedVideo(const std::vector<std::string>& units, int nWidth, int nHeight) {
        for (const std::string& unit : units) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!Omx_SetVideoData(m_hPlayer, reinterpret_cast<const uint8_t*>(unit.data()),
                                     static_cast<int32_t>(unit.size()), nWidth, nHeight)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::sleep_for(2ms);
            }
        }
    }

    // Waits until Omx_GetYUVData hands out exactly `expected`.
    bool WaitForPicture(const std::string& expected, int nWidth, int nHeight) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            int32_t iLen = 0, nW = 0, nH = 0;
            const uint8_t* pCopy = Omx_GetYUVData(m_hPlayer, &iLen, &nW, &nH);
            if (pCopy && nW == nWidth && nH == nHeight && iLen == static_cast<int32_t>(expected.size()) &&
                std::memcmp(pCopy, expected.data(), expected.size()) == 0)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    static std::unique_ptr<testsupport::XvfbServer> s_pServer;
    testsupport::TempDir m_Dir;
    OmxPlayer m_hPlayer = nullptr;
};

std::unique_ptr<testsupport::XvfbServer> OmxRealClipTest::s_pServer;

testsupport::ClipSpec BarsClip(int nWidth, int nHeight) {
    testsupport::ClipSpec spec;
    spec.width = nWidth;
    spec.height = nHeight;
    spec.seconds = 0.4;
    spec.pattern = "pal75bars";
    spec.audioRate = 0;
    spec.container = "h264";
    return spec;
}

TEST_F(OmxRealClipTest, ShowsTheClipsColourBarsAndFollowsASizeChange) {
    testsupport::X11TestWindow window(s_pServer->display(), 100, 100, 800, 600, 0xFF00FF);
    Omx_SetShowRect(m_hPlayer, window.id(), 0, 0, 0, 0);
    const std::string strClip = testsupport::makeClip(BarsClip(1280, 720));
    const auto units = testsupport::accessUnitsOfFile(strClip);
    ASSERT_GE(units.size(), 5u);
    const std::string yuv = testsupport::rawFrames(strClip, "yuv420p");
    const size_t nFrameSize = 1280 * 720 * 3 / 2;
    ASSERT_EQ(yuv.size(), nFrameSize * units.size());

    FeedVideo(units, 1280, 720);
    ASSERT_TRUE(WaitForPicture(yuv.substr(yuv.size() - nFrameSize), 1280, 720));
    // 1280 x 720 in 800 x 600: the picture on rows 75 to 524; ffmpeg's own scaling of the
    // clip to 800 x 450 is the reference for the bars.
    const std::string reference = testsupport::rawFrames(strClip, "rgb24", 800, 450);
    auto referenceAt = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(reference.data()) + (static_cast<size_t>(y) * 800 + x) * 3;
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    const testsupport::Screenshot shot = window.capture();
    for (int i = 0; i < 8; ++i) {
        const int x = 50 + 100 * i;
        for (int y : {100, 300, 500})
            EXPECT_TRUE(colourNear(shot.at(x, y), referenceAt(x, y - 75), 16))
                << "(" << x << ", " << y << "): " << std::hex << shot.at(x, y) << " not " << referenceAt(x, y - 75);
    }
    for (int x : {0, 400, 799})
        for (int y : {0, 74, 525, 599}) EXPECT_TRUE(colourNear(shot.at(x, y), 0x000000, 4)) << x << "," << y;

    // Another size: presenters and decoder are made anew and decode the new stream.
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    const std::string strSmall = testsupport::makeClip(BarsClip(640, 360));
    const std::string small = testsupport::rawFrames(strSmall, "yuv420p");
    const auto smallUnits = testsupport::accessUnitsOfFile(strSmall);
    FeedVideo(smallUnits, 640, 360);
    ASSERT_TRUE(WaitForPicture(small.substr(small.size() - 640 * 360 * 3 / 2), 640, 360));
    EXPECT_EQ(capture.count("Create Display!\n", mark), 1);
    EXPECT_EQ(capture.count("#####exit CDecoderManager()\n", mark), 1);
}

OmxStats StatsOf(OmxPlayer hPlayer) {
    OmxStats stats{};
    stats.size = sizeof(stats);
    EXPECT_EQ(Omx_GetStats(hPlayer, &stats), 1);
    return stats;
}

// The counts once `done` holds for them, or after 10 s.
OmxStats WaitForStats(OmxPlayer hPlayer, const std::function<bool(const OmxStats&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    OmxStats stats = StatsOf(hPlayer);
    while (!done(stats) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        stats = StatsOf(hPlayer);
    }
    return stats;
}

TEST_F(OmxRealClipTest, CountsThePicturesShownAndTheFramesDroppedUnshown) {
    testsupport::X11TestWindow window(s_pServer->display(), 100, 100, 640, 360, 0x000000);
    Omx_SetShowRect(m_hPlayer, window.id(), 0, 0, 0, 0);
    OmxStats stats = StatsOf(m_hPlayer);
    EXPECT_EQ(stats.picturesShown, 0u);
    EXPECT_EQ(stats.msSinceLastPicture, -1);
    testsupport::ClipSpec spec = BarsClip(1280, 720);
    spec.seconds = 1.0;
    const auto units = testsupport::accessUnitsOfFile(testsupport::makeClip(spec));
    ASSERT_EQ(units.size(), 25u);

    // Every frame waited for: each one decoded and shown, none dropped.
    FeedVideo(units, 1280, 720);
    stats = WaitForStats(m_hPlayer, [&](const OmxStats& s) { return s.picturesShown >= units.size(); });
    EXPECT_EQ(stats.picturesShown, units.size());
    EXPECT_EQ(stats.picturesDropped, 0u);
    EXPECT_EQ(stats.width, 1280);
    EXPECT_EQ(stats.height, 720);
    EXPECT_EQ(stats.queuedFrames, 0);
    EXPECT_GE(stats.msSinceLastPicture, 0);

    // Frames of a size beyond what can be shown are thrown away unshown.
    FeedVideo({units[0], units[1], units[2]}, OMX_MAX_PICTURE_SIDE + 16, 720);
    stats = WaitForStats(m_hPlayer, [](const OmxStats& s) { return s.picturesDropped >= 3; });
    EXPECT_EQ(stats.picturesDropped, 3u);
    EXPECT_EQ(stats.picturesShown, units.size());

    // A caller that knows only the struct's first fields gets those and nothing beyond.
    unsigned char shortStats[sizeof(OmxStats)];
    std::memset(shortStats, 0xEE, sizeof(shortStats));
    const uint32_t nShortSize = offsetof(OmxStats, picturesShown);
    std::memcpy(shortStats, &nShortSize, sizeof(nShortSize));
    ASSERT_EQ(Omx_GetStats(m_hPlayer, reinterpret_cast<OmxStats*>(shortStats)), 1);
    int32_t nWidth = 0;
    std::memcpy(&nWidth, shortStats + offsetof(OmxStats, width), sizeof(nWidth));
    EXPECT_EQ(nWidth, 1280);
    EXPECT_EQ(shortStats[nShortSize], 0xEE);
    OmxStats none{};
    EXPECT_EQ(Omx_GetStats(m_hPlayer, &none), 0);
    EXPECT_EQ(Omx_GetStats(nullptr, &stats), 0);
}

// The tone's frequency from the distances between upward zero crossings of the left channel;
// distances far from the median (silence between blocks) are left out.
double ToneFrequency(const std::vector<int16_t>& samples, int nRate) {
    std::vector<double> distances;
    size_t nPrevious = 0;
    for (size_t i = 2; i < samples.size(); i += 2) {
        if (samples[i - 2] < 0 && samples[i] >= 0) {
            if (nPrevious > 0) distances.push_back(static_cast<double>(i / 2 - nPrevious));
            nPrevious = i / 2;
        }
    }
    if (distances.empty()) return 0.0;
    std::vector<double> sorted = distances;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int n = 0;
    for (double d : distances)
        if (d > 0.8 * median && d < 1.2 * median) sum += d, ++n;
    return n > 0 ? nRate * n / sum : 0.0;
}

TEST_F(OmxRealClipTest, AacTonePlaysAtItsRateAndPitch) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioRate = 44100;
    spec.toneHz = 1000;
    spec.seconds = 1.5;
    spec.container = "adts";
    const auto frames = testsupport::splitAdtsFrames(testsupport::readFile(testsupport::makeClip(spec)));
    ASSERT_GT(frames.size(), 40u);
    // Sent at the pace of a live stream (1,024 samples a frame): faster input would make the
    // latency control raise the playback rate, and the pitch with it.
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string& frame = frames[i];
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1024 * 1000000 / 44100));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!Omx_SetAudioData(m_hPlayer, reinterpret_cast<const uint8_t*>(frame.data()),
                                 static_cast<int32_t>(frame.size()), 44100)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(2ms);
        }
    }
    EXPECT_TRUE(capture.waitFor(" 2--44100--16--4 \r\n", mark, 10s));
    EXPECT_EQ(capture.count("********sample changle\n", mark), 2);
    // A second of tone (whole blocks only reach the device) before the wait ends.
    const std::string strRecording = m_Dir.file("tone.raw");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<int16_t> samples;
    for (;;) {
        const std::string bytes = testsupport::readFile(strRecording);
        samples.assign(bytes.size() / 2, 0);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        int nLoud = 0;
        for (int16_t s : samples) nLoud += std::abs(s) > 1000;
        if (nLoud > 44100) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NEAR(ToneFrequency(samples, 44100), 1000.0, 5.0);
}

}  // namespace
