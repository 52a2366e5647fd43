// The frame queue: five places shared by audio and video, the newest picture refused when they
// are taken; sound frames beyond them, up to their own bound.
#include "engine/CDataBuffer.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<DataFrame> MakeFrame(int nKind, int nTag, int iLen = 4) {
    auto pFrame = std::make_unique<DataFrame>();
    pFrame->nKind = nKind;
    pFrame->nTotalSize = iLen + DataFrame::HEADER_SIZE;
    pFrame->nWidth = nTag;  // identifies the frame
    pFrame->pData.reset(new uint8_t[iLen > 0 ? iLen : 1]());
    return pFrame;
}

}  // namespace

TEST(DataBufferTest, KeepsTheFiveOldestAndRefusesTheSixth) {
    CDataBuffer queue;
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, i)), 1);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 6)), 0);
    EXPECT_EQ(queue.Count(), 5);
    for (int i = 1; i <= 5; ++i) {
        auto pFrame = queue.Take();
        ASSERT_TRUE(pFrame);
        EXPECT_EQ(pFrame->nWidth, i);
    }
    EXPECT_FALSE(queue.Take());
}

TEST(DataBufferTest, AudioAndVideoShareThePlaces) {
    CDataBuffer queue;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, i)), 1);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_AUDIO, 9)), 1);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 10)), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.Take()->nKind, FRAME_KIND_VIDEO);
    EXPECT_EQ(queue.Take()->nKind, FRAME_KIND_AUDIO);
}

// Pictures stalled in the queue do not cost sound: audio frames still go in, in order, and
// pictures stay refused until the queue is short again.
TEST(DataBufferTest, SoundGoesInBeyondTheFivePlacesUpToItsOwnBound) {
    CDataBuffer queue;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, i)), 1);
    for (int i = 5; i < CDataBuffer::MAX_FRAMES_WITH_AUDIO; ++i) EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_AUDIO, i)), 1);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_AUDIO, 99)), 0);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 99)), 0);
    for (int i = 0; i < CDataBuffer::MAX_FRAMES_WITH_AUDIO - 5; ++i) EXPECT_EQ(queue.Take()->nWidth, i);
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 100)), 0);  // still five waiting
    queue.Take();
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 100)), 1);
}

TEST(DataBufferTest, ClearEmptiesOnceAndTakeOnEmptyChangesNothing) {
    CDataBuffer queue;
    EXPECT_FALSE(queue.Take());
    EXPECT_EQ(queue.Count(), 0);
    for (int i = 0; i < 3; ++i) queue.Put(MakeFrame(FRAME_KIND_AUDIO, i));
    EXPECT_EQ(queue.Clear(), 1);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.Clear(), 0);
    EXPECT_FALSE(queue.Take());
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_AUDIO, 7)), 1);  // usable again after clearing
}

TEST(DataBufferTest, ZeroLengthFrameIsQueuedWithTheHeaderSizeAlone) {
    CDataBuffer queue;
    EXPECT_EQ(queue.Put(MakeFrame(FRAME_KIND_VIDEO, 1, 0)), 1);
    auto pFrame = queue.Take();
    ASSERT_TRUE(pFrame);
    EXPECT_EQ(pFrame->nTotalSize, 20);
    EXPECT_EQ(pFrame->DataLength(), 0);
}
