// CDataBuffer: a player's frame queue, first in first out, audio and video together. A video
// frame arriving while five frames wait is refused, so a player that falls behind drops
// pictures instead of building up delay; an audio frame is refused only beyond a second's
// worth of sound, since a lost sound frame is a hole in the sound and its time is lost.
#pragma once

#include "platform/system/RecursiveLock.h"
#include "platform/system/WakeEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

// FRAME_KIND_VIDEO_END carries no data: it marks the end of the video stream.
enum { FRAME_KIND_VIDEO = 1, FRAME_KIND_AUDIO = 2, FRAME_KIND_VIDEO_END = 3 };

// One queued frame: the engine's own copy of the compressed bytes and what came with them.
struct DataFrame {
    static constexpr int32_t HEADER_SIZE = 20;  // the total size counts the data plus this

    int32_t nTotalSize = HEADER_SIZE;
    int32_t nKind = 0;
    int32_t nWidth = 0;       // video
    int32_t nHeight = 0;      // video
    int32_t nSampleRate = 0;  // audio
    std::unique_ptr<uint8_t[]> pData;

    int32_t DataLength() const { return nTotalSize - HEADER_SIZE; }
};

class CDataBuffer {
public:
    static constexpr int MAX_FRAMES = 5;
    // Audio frames may take places beyond the five: up to this many frames in all.
    static constexpr int MAX_FRAMES_WITH_AUDIO = 5 + 48;

    CDataBuffer() = default;
    virtual ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;

    // Takes the frame over: queues it and returns 1, or frees it and returns 0 when full (for
    // its kind).
    int Put(std::unique_ptr<DataFrame> pFrame);
    // The number of queued frames, read without the lock: a hint for the consumer.
    int Count() const { return m_nCount.load(); }
    // The number of queued audio frames, read without the lock: sound not yet decoded.
    int AudioCount() const { return m_nAudioCount.load(); }
    // The oldest frame, or nothing when the queue is (or was meanwhile made) empty.
    std::unique_ptr<DataFrame> Take();
    // Frees every queued frame: 1 when there were any, 0 when the queue was empty.
    int Clear();

    // For the one consumer, once Take() found nothing: sleeps until a frame is put or Wake() is
    // called, one of pDescriptors turns readable, or the limit passed (none: no limit).
    platform::WakeEvent::Woken WaitForFrame(std::span<const int> pDescriptors,
                                            std::optional<std::chrono::milliseconds> limit) {
        return m_Arrived.wait(pDescriptors, limit);
    }
    // Ends the consumer's wait, as a frame would.
    void Wake() { m_Arrived.set(); }

private:
    std::deque<std::unique_ptr<DataFrame>> m_lstFrames;
    std::atomic<int> m_nCount{0};
    std::atomic<int> m_nAudioCount{0};
    platform::RecursiveLock m_csLock;
    platform::WakeEvent m_Arrived;
};
