// The Omx_ interface drawing into real X11 windows of a private Xvfb, with the raw-picture
// test plug-in standing in for the H.264 decoder so that every shown colour is known.
#include "engine/Ombrix.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::colourNear;
using testsupport::Screenshot;
using testsupport::X11TestWindow;

const std::string kFakeFolder = std::string(ENGINE_TEST_PLUGIN_ROOT) + "/fake";
constexpr uint32_t kBackground = 0xFF00FF;  // the windows' own colour: never drawn by the engine
constexpr uint32_t kBlack = 0x000000;

// Eight vertical bars in BT.601 studio range, and the RGB each becomes.
struct Bar {
    uint8_t y, u, v;
    uint32_t rgb;
};
const Bar kBars[8] = {{235, 128, 128, 0xFFFFFF}, {210, 16, 146, 0xFFFF00}, {170, 166, 16, 0x00FFFF},
                      {145, 54, 34, 0x00FF00},   {126, 128, 128, 0x808080}, {81, 90, 240, 0xFF0000},
                      {41, 240, 110, 0x0000FF},  {16, 128, 128, 0x000000}};

// A YUV 4:2:0 picture of the eight bars, left to right (or right to left when reversed).
std::vector<uint8_t> BarsPicture(int nWidth, int nHeight, bool bReversed = false) {
    std::vector<uint8_t> picture(static_cast<size_t>(nWidth) * nHeight + 2 * (nWidth / 2) * (nHeight / 2));
    auto barAt = [&](int x, int nPlaneWidth) {
        const int nBar = x * 8 / nPlaneWidth;
        return kBars[bReversed ? 7 - nBar : nBar];
    };
    uint8_t* pU = picture.data() + static_cast<size_t>(nWidth) * nHeight;
    uint8_t* pV = pU + (nWidth / 2) * (nHeight / 2);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) picture[static_cast<size_t>(y) * nWidth + x] = barAt(x, nWidth).y;
    for (int y = 0; y < nHeight / 2; ++y)
        for (int x = 0; x < nWidth / 2; ++x) {
            pU[y * (nWidth / 2) + x] = barAt(x, nWidth / 2).u;
            pV[y * (nWidth / 2) + x] = barAt(x, nWidth / 2).v;
        }
    return picture;
}

class OmxVideoTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DebugCapture::instance();
        s_pServer = std::make_unique<testsupport::XvfbServer>();
        s_pServer->exportDisplay();
    }
    static void TearDownTestSuite() { s_pServer.reset(); }

    void SetUp() override {
        setenv("OMBRIX_PLUGIN_DIR", kFakeFolder.c_str(), 1);
        m_pWindow = std::make_unique<X11TestWindow>(s_pServer->display(), 100, 100, 800, 600, kBackground);
        m_hPlayer = Omx_Init();
        ASSERT_NE(m_hPlayer, nullptr);
    }
    void TearDown() override {
        if (m_hPlayer) Omx_UnInit(m_hPlayer);
    }

    bool Feed(const std::vector<uint8_t>& picture, int nWidth, int nHeight) {
        return Omx_SetVideoData(m_hPlayer, picture.data(), static_cast<int32_t>(picture.size()), nWidth, nHeight) == 1;
    }

    // Waits until the window shows `rgb` at (x, y); the last screenshot stays in m_Shot.
    bool WaitForPixel(const X11TestWindow& window, int x, int y, uint32_t rgb, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            m_Shot = window.capture();
            if (m_Shot.width > x && m_Shot.height > y && colourNear(m_Shot.at(x, y), rgb, 12)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Every bar appears across the picture area's middle row, in order.
    void ExpectBars(const Screenshot& shot, int nLeft, int nRight, int y, bool bReversed = false) {
        const int nWidth = nRight - nLeft;
        for (int i = 0; i < 8; ++i) {
            const int x = nLeft + nWidth * (2 * i + 1) / 16;
            const uint32_t expected = kBars[bReversed ? 7 - i : i].rgb;
            EXPECT_TRUE(colourNear(shot.at(x, y), expected, 12))
                << "bar " << i << " at (" << x << ", " << y << "): " << std::hex << shot.at(x, y) << " not " << expected;
        }
    }

    static std::unique_ptr<testsupport::XvfbServer> s_pServer;
    std::unique_ptr<X11TestWindow> m_pWindow;
    OmxPlayer m_hPlayer = nullptr;
    Screenshot m_Shot;
};

std::unique_ptr<testsupport::XvfbServer> OmxVideoTest::s_pServer;

TEST_F(OmxVideoTest, ShowsThePictureWithBlackBarsAndHandsOutACopy) {
    ASSERT_EQ(Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0), 1);
    const auto picture = BarsPicture(1280, 720);
    ASSERT_TRUE(Feed(picture, 1280, 720));
    // 1280 x 720 in 800 x 600: the picture spans rows 75 to 524, black bars above and below.
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
    ExpectBars(m_Shot, 0, 800, 300);
    for (int x : {0, 399, 799}) {
        for (int y : {0, 40, 74, 525, 560, 599}) EXPECT_TRUE(colourNear(m_Shot.at(x, y), kBlack, 4)) << x << "," << y;
    }
    EXPECT_TRUE(colourNear(m_Shot.at(20, 76), kBars[0].rgb, 12));  // the picture's first row

    int32_t iLen = 0, nWidth = 0, nHeight = 0;
    const uint8_t* pCopy = Omx_GetYUVData(m_hPlayer, &iLen, &nWidth, &nHeight);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(nWidth, 1280);
    EXPECT_EQ(nHeight, 720);
    ASSERT_EQ(iLen, static_cast<int32_t>(picture.size()));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), pCopy));
}

// One presenter takes each picture by exchanging areas with the decoder: every picture of a
// sequence is the one shown and the one copied out, never the one before it.
TEST_F(OmxVideoTest, EachPictureOfASequenceIsShownAndCopied) {
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        const bool bReversed = i % 2 == 1;
        const auto picture = BarsPicture(1280, 720, bReversed);
        ASSERT_TRUE(Feed(picture, 1280, 720));
        ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[bReversed ? 7 : 0].rgb)) << i;
        ExpectBars(m_Shot, 0, 800, 300, bReversed);
        int32_t iLen = 0, nWidth = 0, nHeight = 0;
        const uint8_t* pCopy = Omx_GetYUVData(m_hPlayer, &iLen, &nWidth, &nHeight);
        ASSERT_NE(pCopy, nullptr) << i;
        ASSERT_EQ(iLen, static_cast<int32_t>(picture.size())) << i;
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), pCopy)) << i;
    }
}

TEST_F(OmxVideoTest, PlainImagesServeDisplaysWithoutSharedMemory) {
    setenv("CORVISTO_NO_SHM", "1", 1);
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    const bool bFed = Feed(BarsPicture(720, 576), 720, 576);
    unsetenv("CORVISTO_NO_SHM");
    ASSERT_TRUE(bFed);
    // 720 x 576 in 800 x 600: columns 25 to 774, black bars left and right.
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 40, 300, kBars[0].rgb));
    ExpectBars(m_Shot, 25, 775, 300);
    EXPECT_TRUE(colourNear(m_Shot.at(10, 300), kBlack, 4));
    EXPECT_TRUE(colourNear(m_Shot.at(790, 300), kBlack, 4));
}

TEST_F(OmxVideoTest, SizeChangeRecreatesPresentersAndDecoder) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    ASSERT_TRUE(Feed(BarsPicture(1280, 720), 1280, 720));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
    const auto small = BarsPicture(640, 360, true);
    ASSERT_TRUE(Feed(small, 640, 360));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[7].rgb));
    ExpectBars(m_Shot, 0, 800, 300, true);
    EXPECT_EQ(capture.count("Create Display!\n", mark), 2);
    EXPECT_GE(capture.count("Release display end!\n", mark), 1);
    EXPECT_EQ(capture.count("#####exit CDecoderManager()\n", mark), 2);

    int32_t iLen = 0, nWidth = 0, nHeight = 0;
    const uint8_t* pCopy = Omx_GetYUVData(m_hPlayer, &iLen, &nWidth, &nHeight);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(nWidth, 640);
    EXPECT_EQ(nHeight, 360);
    ASSERT_EQ(iLen, static_cast<int32_t>(small.size()));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), pCopy));
}

TEST_F(OmxVideoTest, ShowRectangleAndStretchFollowTheCaller) {
    // Show rectangle (100, 50)-(500, 350): 400 x 300, so the picture takes rows 87 to 311.
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 100, 50, 500, 350);
    const auto picture = BarsPicture(1280, 720);
    ASSERT_TRUE(Feed(picture, 1280, 720));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 110, 200, kBars[0].rgb));
    ExpectBars(m_Shot, 100, 500, 200);
    EXPECT_TRUE(colourNear(m_Shot.at(300, 60), kBlack, 4));       // bar above the picture
    EXPECT_TRUE(colourNear(m_Shot.at(50, 200), kBackground, 4));  // outside the rectangle
    EXPECT_TRUE(colourNear(m_Shot.at(600, 400), kBackground, 4));

    EXPECT_EQ(Omx_SetScale(m_hPlayer, 0), 1);
    EXPECT_EQ(Omx_ReShowVideo(m_hPlayer), 1);
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 290, 60, kBars[3].rgb));  // stretched over the bar
}

// An area of odd width and height is converted one column and row larger: it is still
// filled to its own last column and row, and not a pixel beyond.
TEST_F(OmxVideoTest, OddSizedAreaIsFilledToItsEdgesAndNoFurther) {
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 100, 50, 499, 349);  // 399 x 299
    ASSERT_TRUE(Feed(BarsPicture(1280, 720, true), 1280, 720));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 490, 200, kBars[0].rgb));
    EXPECT_EQ(Omx_SetScale(m_hPlayer, 0), 1);
    EXPECT_EQ(Omx_ReShowVideo(m_hPlayer), 1);
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 498, 348, kBars[0].rgb));  // the last column and row
    EXPECT_TRUE(colourNear(m_Shot.at(498, 50), kBars[0].rgb, 12));
    EXPECT_TRUE(colourNear(m_Shot.at(100, 348), kBars[7].rgb, 12));
    for (const auto& [x, y] : {std::pair{499, 200}, std::pair{300, 349}, std::pair{499, 349}})
        EXPECT_TRUE(colourNear(m_Shot.at(x, y), kBackground, 4)) << x << "," << y;
}

TEST_F(OmxVideoTest, ExposedWindowIsRedrawnWhileNoFramesCome) {
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    ASSERT_TRUE(Feed(BarsPicture(1280, 720), 1280, 720));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
    m_pWindow->expose();
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 400, 20, kBlack));
}

TEST_F(OmxVideoTest, SecondWindowShowsThePicturesWhenSwitchedOn) {
    X11TestWindow second(s_pServer->display(), 950, 100, 320, 240, kBackground);
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    Omx_SetShowRect2(m_hPlayer, second.id(), 0, 0, 0, 0);
    Omx_ShowRect2(m_hPlayer, 1);
    ASSERT_TRUE(Feed(BarsPicture(1280, 720), 1280, 720));
    ASSERT_TRUE(WaitForPixel(second, 10, 120, kBars[0].rgb));
    ExpectBars(m_Shot, 0, 320, 120);
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
}

TEST_F(OmxVideoTest, LostWindowIsSurvivedAndANewWindowTakesOver) {
    Omx_SetShowRect(m_hPlayer, m_pWindow->id(), 0, 0, 0, 0);
    const auto picture = BarsPicture(640, 480);
    ASSERT_TRUE(Feed(picture, 640, 480));
    ASSERT_TRUE(WaitForPixel(*m_pWindow, 50, 300, kBars[0].rgb));
    m_pWindow->destroy();
    for (int i = 0; i < 3; ++i) Feed(picture, 640, 480);
    // Once the worker has met the window's end with these pictures, there is nothing to show on.
    EXPECT_TRUE(testsupport::waitUntil([&] { return Omx_ReShowVideo(m_hPlayer) == 0; }, 10s));

    X11TestWindow replacement(s_pServer->display(), 100, 100, 400, 300, kBackground);
    Omx_SetShowRect(m_hPlayer, replacement.id(), 0, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool bShown = false;
    while (!bShown && std::chrono::steady_clock::now() < deadline) {
        Feed(picture, 640, 480);
        bShown = WaitForPixel(replacement, 20, 150, kBars[0].rgb, 50ms);
    }
    EXPECT_TRUE(bShown);
}

// A screen of another depth (a 16-bit remote desktop): the pictures are converted to the
// window's own pixels, through shared images and plain ones.
TEST_F(OmxVideoTest, ShowsThePictureOnScreensOf16And24Bits) {
    const struct {
        int nDepth;
        bool bShared;
        int nTolerance;  // 16 bits keep 5 or 6 of each channel's 8
    } cases[] = {{16, true, 24}, {16, false, 24}, {24, true, 12}, {24, false, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nDepth << " bits, shared " << c.bShared);
        testsupport::XvfbServer server(1024, 768, c.nDepth);
        server.exportDisplay();
        if (!c.bShared) setenv("CORVISTO_NO_SHM", "1", 1);
        X11TestWindow window(server.display(), 100, 100, 800, 600, kBackground);
        OmxPlayer hPlayer = Omx_Init();
        ASSERT_NE(hPlayer, nullptr);
        Omx_SetShowRect(hPlayer, window.id(), 0, 0, 0, 0);
        const auto picture = BarsPicture(1280, 720);
        const bool bFed = Omx_SetVideoData(hPlayer, picture.data(), static_cast<int32_t>(picture.size()), 1280, 720) == 1;
        const bool bShown = bFed && WaitForPixel(window, 50, 300, kBars[0].rgb);
        Omx_UnInit(hPlayer);
        unsetenv("CORVISTO_NO_SHM");
        s_pServer->exportDisplay();
        ASSERT_TRUE(bShown);
        for (int i = 0; i < 8; ++i) {
            const int x = 800 * (2 * i + 1) / 16;
            EXPECT_TRUE(colourNear(m_Shot.at(x, 300), kBars[i].rgb, c.nTolerance))
                << "bar " << i << ": " << std::hex << m_Shot.at(x, 300);
        }
        EXPECT_TRUE(colourNear(m_Shot.at(400, 20), kBlack, 4));  // the bar above the picture
    }
}

// A window whose pixels the surface cannot make (an 8-bit colour-mapped screen) is refused
// once, with one line; its frames are dropped without a set-up for each, and only a new size
// sets up once more.
TEST_F(OmxVideoTest, WindowOfAColourMappedScreenIsRefusedOnceNotForEachFrame) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    testsupport::XvfbServer server(1024, 768, 8);
    server.exportDisplay();
    X11TestWindow window(server.display(), 100, 100, 800, 600);
    OmxPlayer hPlayer = Omx_Init();
    ASSERT_NE(hPlayer, nullptr);
    Omx_SetShowRect(hPlayer, window.id(), 0, 0, 0, 0);
    // Fed as fast as the queue takes them (it holds five).
    const auto feed = [&](const std::vector<uint8_t>& picture, int nWidth, int nHeight) {
        return testsupport::waitUntil([&] {
            return Omx_SetVideoData(hPlayer, picture.data(), static_cast<int32_t>(picture.size()), nWidth, nHeight) == 1;
        }, 10s);
    };
    const auto picture = BarsPicture(640, 480);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(feed(picture, 640, 480)) << i;
    // Once the new size's set-up is seen, every frame before it was taken.
    ASSERT_TRUE(feed(BarsPicture(320, 240), 320, 240));
    const bool bSetUpTwice = capture.waitFor("#####exit CDecoderManager()\n", mark, 10s, 2);
    Omx_UnInit(hPlayer);
    s_pServer->exportDisplay();
    ASSERT_TRUE(bSetUpTwice);
    EXPECT_EQ(capture.count("#####exit CDecoderManager()\n", mark), 2);
    EXPECT_EQ(capture.count("Create Display failed: the window's pixel format cannot be drawn!\n", mark), 1);
    EXPECT_EQ(capture.count("Create Display!\n", mark), 0);
}

}  // namespace
