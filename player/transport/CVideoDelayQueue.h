#pragma once
// Live and on-demand video frames wait here as long as the sound that came with them waits in
// the audio output, so that a picture is seen when its sound is heard.
//
// The server sends both streams at their time, so a sound frame and the video frames that
// arrive with it belong together. What the audio output holds, not yet played, just before a
// sound frame goes in is how much later than its arrival that sound is heard; the video frames
// are held by the middle of the latest such measures. The delay eases toward that measure by at
// most a twentieth of the time passing (the pictures run at most 5 % slow or fast, never jump),
// it falls back to nothing when no sound is heard (a stream without sound, a muted or silent
// output), and it never exceeds MAX_DELAY_MS. One thread uses it; DelayMs may be read by any.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

class CVideoDelayQueue {
public:
    struct Frame {
        std::vector<unsigned char> data;
        int nWidth = 0;
        int nHeight = 0;
        std::uint32_t dwDue = 0;
    };
    static constexpr int MAX_DELAY_MS = 400;
    // Frames beyond this many are due at once: a delay never costs a picture.
    static constexpr std::size_t MAX_FRAMES = 64;
    // Sound frames whose measure count toward the delay.
    static constexpr int SOUND_SAMPLES = 15;
    // No sound frame (or none heard) for this long: the sound has stopped.
    static constexpr std::uint32_t SOUND_GONE_MS = 1000;

    // Forgets the frames, the measures and the delay: a new session.
    void Reset();
    // A sound frame is about to go to the audio output, which holds nHeldMs not yet played
    // (-1 while it plays nothing).
    void OnSound(int nHeldMs, std::uint32_t dwNow);
    // Keeps a copy of a video frame to be handed on after the delay. False when there is no
    // delay and nothing waits: the frame goes on at once.
    bool Hold(const unsigned char* pData, unsigned int nLen, int nWidth, int nHeight, std::uint32_t dwNow);
    // The oldest frame when its time has come, else nullptr; Pop removes it.
    const Frame* Due(std::uint32_t dwNow) const;
    // The oldest frame whatever its time, nullptr when none waits.
    const Frame* Oldest() const { return m_Frames.empty() ? nullptr : &m_Frames.front(); }
    void Pop();
    // Milliseconds until the oldest frame is due (0 when it is), -1 when none waits.
    int WaitMs(std::uint32_t dwNow) const;
    // The delay now, in whole milliseconds. Any thread.
    int DelayMs() const { return m_nDelayMs.load(); }

private:
    void Ease(std::uint32_t dwNow);
    int TargetMs(std::uint32_t dwNow) const;

    std::deque<Frame> m_Frames;
    int m_nHeld[SOUND_SAMPLES] = {};
    int m_nHeldCount = 0;
    int m_nHeldNext = 0;
    std::uint32_t m_dwLastHeard = 0;
    std::uint32_t m_dwLastEase = 0;
    bool m_bEased = false;
    double m_fDelayMs = 0;
    std::atomic<int> m_nDelayMs{0};
};
