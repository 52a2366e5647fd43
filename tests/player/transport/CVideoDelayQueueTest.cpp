// The video frames held back by the sound's delay: how long they wait, how the delay follows
// what the audio output holds, and that no frame is lost or reordered on the way.
#include "player/transport/CVideoDelayQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSoundStepMs = 40;  // a sound frame every 40 ms, as AAC at 24 kHz nearly comes

class VideoDelayTest : public ::testing::Test {
protected:
    // Sound frames for nMs, the output holding nHeldMs before each.
    void Sound(int nHeldMs, int nMs) {
        for (int t = 0; t < nMs; t += kSoundStepMs) {
            queue.OnSound(nHeldMs, now);
            now += kSoundStepMs;
        }
    }
    bool Hold(unsigned char nMark) {
        const unsigned char frame[3] = {0, 1, nMark};
        return queue.Hold(frame, sizeof(frame), 640, 360, now);
    }
    // The marks of the frames due at dwAt, taken out in order.
    std::vector<int> TakeDue(std::uint32_t dwAt) {
        std::vector<int> marks;
        while (const CVideoDelayQueue::Frame* pFrame = queue.Due(dwAt)) {
            EXPECT_EQ(pFrame->data.size(), 3u);
            EXPECT_EQ(pFrame->nWidth, 640);
            marks.push_back(pFrame->data.back());
            queue.Pop();
        }
        return marks;
    }

    CVideoDelayQueue queue;
    std::uint32_t now = 1000;
};

TEST_F(VideoDelayTest, WithoutSoundHeardFramesGoOnAtOnce) {
    EXPECT_FALSE(Hold(1));
    // A muted output, or one still filling up, plays nothing.
    Sound(-1, 3000);
    EXPECT_FALSE(Hold(2));
    EXPECT_EQ(queue.WaitMs(now), -1);
}

TEST_F(VideoDelayTest, PicturesWaitAsLongAsTheSoundThatCameWithThem) {
    Sound(120, 5000);
    ASSERT_EQ(queue.DelayMs(), 120);
    const std::uint32_t dwFirst = now;
    for (unsigned char nMark = 1; nMark <= 3; ++nMark) {
        EXPECT_TRUE(Hold(nMark));
        queue.OnSound(120, now);
        now += 40;
    }
    EXPECT_EQ(queue.WaitMs(dwFirst + 100), 20);
    EXPECT_TRUE(TakeDue(dwFirst + 119).empty());
    EXPECT_EQ(TakeDue(dwFirst + 120), (std::vector<int>{1}));
    EXPECT_EQ(TakeDue(dwFirst + 200), (std::vector<int>{2, 3}));
    EXPECT_EQ(queue.WaitMs(dwFirst + 200), -1);
}

TEST_F(VideoDelayTest, TheDelayEasesTowardTheMiddleMeasureAndNeverJumps) {
    queue.OnSound(200, now);
    // A twentieth of the time passing: after one second 50 ms, never a jump to 200.
    Sound(200, 1000);
    EXPECT_NEAR(queue.DelayMs(), 50, 2);
    Sound(200, 4000);
    EXPECT_EQ(queue.DelayMs(), 200);
    // A few late or early sound frames do not move it; a lasting change does, slowly.
    for (int i = 0; i < 6; ++i) {
        queue.OnSound(i % 2 ? 20 : 390, now);
        now += kSoundStepMs;
    }
    EXPECT_EQ(queue.DelayMs(), 200);
    Sound(100, 400);
    EXPECT_GT(queue.DelayMs(), 180);
    Sound(100, 4000);
    EXPECT_EQ(queue.DelayMs(), 100);
    // Never longer than the bound, whatever the output holds.
    Sound(5000, 20000);
    EXPECT_EQ(queue.DelayMs(), CVideoDelayQueue::MAX_DELAY_MS);
}

TEST_F(VideoDelayTest, SoundThatStopsLetsThePicturesCatchUp) {
    Sound(150, 6000);
    ASSERT_EQ(queue.DelayMs(), 150);
    std::vector<int> shown;
    unsigned char nMark = 0;
    // Video alone from now on: after a second without sound the delay shrinks to nothing.
    for (int t = 0; t < 6000; t += 40) {
        if (!Hold(++nMark)) shown.push_back(nMark);
        for (int nDue : TakeDue(now)) shown.push_back(nDue);
        now += 40;
    }
    EXPECT_EQ(queue.DelayMs(), 0);
    EXPECT_EQ(queue.WaitMs(now), -1);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(nMark));
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i + 1)) << "frame " << i;
}

TEST_F(VideoDelayTest, AFullQueueHandsOnItsOldestAtOnce) {
    Sound(300, 10000);
    for (std::size_t i = 0; i < CVideoDelayQueue::MAX_FRAMES + 3; ++i) EXPECT_TRUE(Hold(static_cast<unsigned char>(i)));
    EXPECT_EQ(queue.WaitMs(now), 0);
    EXPECT_EQ(TakeDue(now), (std::vector<int>{0, 1, 2}));
    EXPECT_GT(queue.WaitMs(now), 0);
}

TEST_F(VideoDelayTest, TheTickCounterMayWrap) {
    now = 0xFFFFFFFFu - 2000;
    Sound(100, 6000);
    ASSERT_EQ(queue.DelayMs(), 100);
    const std::uint32_t dwHeld = now;
    EXPECT_TRUE(Hold(7));
    EXPECT_TRUE(TakeDue(dwHeld + 99).empty());
    EXPECT_EQ(TakeDue(dwHeld + 100), (std::vector<int>{7}));
    queue.Reset();
    EXPECT_FALSE(Hold(8));
}

}  // namespace
