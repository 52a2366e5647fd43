// The frame dispatch's play position: one message per second of stream time from the RTP and
// course timestamps, the hold after an on-demand seek, and the local stream notifications.
#include "player/course/MediaFrameCallback.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "tests/player/transport/RtpPackets.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/PostRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::Posted;

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLog::GetInstance()->SetLevel(1);
        manager = CManager::GetInstance();
        manager->SetMainWnd(posts.handle());
        access.TotalTime() = 3600;
    }
    void TearDown() override { CManager::ReleaseInstance(); }

    // One complete picture with this RTP timestamp on the video channel.
    int SendVideo(std::uint32_t nTimestamp) {
        const rtptest::Bytes packet = rtptest::rtpPacket(++seq, nTimestamp, true, {0x41, 0x9A, 0x02, 0x03});
        return manager->DispatchRecvData(packet.data(), static_cast<unsigned int>(packet.size()), 0, 1);
    }
    // The positions posted so far, checking each message's total time.
    std::vector<int> Positions() {
        std::vector<int> result;
        for (const Posted& p : posts.of(WM_PLAYER_PLAY_TIME)) {
            EXPECT_EQ(p.wParam, 3600u);
            result.push_back(static_cast<int>(p.lParam));
        }
        return result;
    }
    int StreamChanges() { return static_cast<int>(posts.of(WM_PLAYER_STREAM_CHANGE).size()); }

    testsupport::PostRecorder posts;
    CManager* manager = nullptr;
    CManagerTestAccess access{CManager::GetInstance()};
    std::uint16_t seq = 0;
};

TEST_F(DispatchTest, LiveVideoPostsOnePositionPerSecondOfStreamTime) {
    for (std::uint32_t nTimestamp = 0; nTimestamp <= 3 * 90000; nTimestamp += 3600) EXPECT_EQ(SendVideo(nTimestamp), 1);
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3}));
    // A datagram the assembler refuses is no frame.
    const unsigned char garbage[3] = {1, 2, 3};
    EXPECT_EQ(manager->DispatchRecvData(garbage, sizeof(garbage), 0, 1), 0);
}

TEST_F(DispatchTest, BFramesArrivingBeforeTheShownSecondNeverMoveThePositionBack) {
    // Arrival order of a stream with B-frames (milliseconds): a P-frame, then the B-frames
    // shown before it, across two second boundaries.
    for (std::uint32_t nMs : {900, 1020, 940, 980, 1140, 1060, 1100, 2020, 1940, 1980, 2060})
        EXPECT_EQ(SendVideo(nMs * 90), 1);
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2}));
    // A time line that begins again (the 32-bit timestamp wrapped, a stream started anew two
    // seconds back) is followed.
    SendVideo(0xFFFFF000u);
    SendVideo(4500);
    SendVideo(90000 + 4500);
    SendVideo(3 * 90000);
    SendVideo(90000);
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 47721, 0, 1, 3, 1}));
}

TEST_F(DispatchTest, OnDemandSeekHoldsThePositionUntilTheStreamComesNear) {
    // What CManager::Seek leaves after an on-demand seek to 600 s.
    access.PlayTime() = 600;
    access.SeekPending() = 1;
    SendVideo(10 * 90000);
    SendVideo(11 * 90000);
    EXPECT_TRUE(Positions().empty());
    EXPECT_EQ(access.SeekPending(), 1);
    SendVideo(597 * 90000);
    EXPECT_EQ(Positions(), (std::vector<int>{597}));
    EXPECT_EQ(access.SeekPending(), 0);
    SendVideo(598 * 90000);
    EXPECT_EQ(Positions(), (std::vector<int>{597, 598}));
}

TEST_F(DispatchTest, CourseFramesPostTheirSecondAndTheStreamOnce) {
    access.CourseStreamCount() = 2;
    const unsigned char frame[4] = {0, 0, 1, 0x65};
    LocalFrameCallback(0, 0, 61999, frame, sizeof(frame), 0, 320, 240);
    LocalFrameCallback(0, 0, 62040, frame, sizeof(frame), 0, 320, 240);
    EXPECT_EQ(Positions(), (std::vector<int>{61, 62}));
    EXPECT_EQ(StreamChanges(), 1);
    // Other streams, and streams beyond the course's, are dropped.
    LocalFrameCallback(1, 0, 90000, frame, sizeof(frame), 0, 320, 240);
    LocalFrameCallback(1, 1, 90000, frame, sizeof(frame), 48000, 0, 0);
    LocalFrameCallback(5, 0, 90000, frame, sizeof(frame), 0, 320, 240);
    EXPECT_EQ(Positions(), (std::vector<int>{61, 62}));
    EXPECT_EQ(StreamChanges(), 1);
    // A course seek's hold ends within one second of the target.
    access.PlayTime() = 100;
    access.SeekPending() = 1;
    LocalFrameCallback(0, 0, 98000, frame, sizeof(frame), 0, 320, 240);
    EXPECT_EQ(access.SeekPending(), 1);
    LocalFrameCallback(0, 0, 100500, frame, sizeof(frame), 0, 320, 240);
    EXPECT_EQ(access.SeekPending(), 0);
    EXPECT_EQ(Positions(), (std::vector<int>{61, 62, 100}));
}

}  // namespace
