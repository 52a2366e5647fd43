// The video frames held back by the sound's delay (see the header).
#include "player/transport/CVideoDelayQueue.h"

#include <algorithm>

// Clearing m_bEased makes the next Ease only take the time as its reference, so the gap since the
// old session is not counted as a step; with m_nHeldCount at 0, TargetMs gives 0 whatever
// m_dwLastHeard holds.
void CVideoDelayQueue::Reset() {
    m_Frames.clear();
    m_nHeldCount = 0;
    m_nHeldNext = 0;
    m_bEased = false;
    m_fDelayMs = 0;
    m_nDelayMs.store(0);
}

void CVideoDelayQueue::OnSound(int nHeldMs, std::uint32_t dwNow) {
    // The delay first moves toward the target of the measures heard so far; the new measure counts
    // from the next call on.
    Ease(dwNow);
    // Nothing heard (filling up, run dry, muted) says nothing of the delay: a pause in the
    // measures that lasts brings the delay down (TargetMs).
    if (nHeldMs < 0) return;
    // A ring of the latest SOUND_SAMPLES measures, each capped so the target never exceeds
    // MAX_DELAY_MS; the 16th measure overwrites the 1st.
    m_nHeld[m_nHeldNext] = std::min(nHeldMs, MAX_DELAY_MS);
    m_nHeldNext = (m_nHeldNext + 1) % SOUND_SAMPLES;
    m_nHeldCount = std::min(m_nHeldCount + 1, SOUND_SAMPLES);
    m_dwLastHeard = dwNow;
}

int CVideoDelayQueue::TargetMs(std::uint32_t dwNow) const {
    // The unsigned difference stays right across a wrap of the millisecond clock.
    if (m_nHeldCount == 0 || dwNow - m_dwLastHeard > SOUND_GONE_MS) return 0;
    int nSorted[SOUND_SAMPLES];
    std::copy(m_nHeld, m_nHeld + m_nHeldCount, nSorted);
    // With an even count this picks the upper middle: measures 100, 400, 200, 300 give index 2 of
    // the sorted copy, 300.
    std::nth_element(nSorted, nSorted + m_nHeldCount / 2, nSorted + m_nHeldCount);
    return nSorted[m_nHeldCount / 2];
}

void CVideoDelayQueue::Ease(std::uint32_t dwNow) {
    if (!m_bEased) {
        m_bEased = true;
        m_dwLastEase = dwNow;
        return;
    }
    // A step is a twentieth of the time since the last call: 100 ms passing lets a delay of 0 with
    // a target of 300 grow to 5, never past the target.
    const double fStep = static_cast<double>(dwNow - m_dwLastEase) / 20;
    m_dwLastEase = dwNow;
    const double fTarget = TargetMs(dwNow);
    m_fDelayMs = m_fDelayMs < fTarget ? std::min(fTarget, m_fDelayMs + fStep) : std::max(fTarget, m_fDelayMs - fStep);
    m_nDelayMs.store(static_cast<int>(m_fDelayMs));
}

bool CVideoDelayQueue::Hold(const unsigned char* pData, unsigned int nLen, int nWidth, int nHeight,
                            std::uint32_t dwNow) {
    Ease(dwNow);
    // Once frames wait, later frames queue behind them even at zero delay, so their order is kept.
    if (m_nDelayMs.load() == 0 && m_Frames.empty()) return false;
    Frame frame;
    frame.data.assign(pData, pData + nLen);
    frame.nWidth = nWidth;
    frame.nHeight = nHeight;
    frame.dwDue = dwNow + static_cast<std::uint32_t>(m_nDelayMs.load());
    m_Frames.push_back(std::move(frame));
    return true;
}

const CVideoDelayQueue::Frame* CVideoDelayQueue::Due(std::uint32_t dwNow) const {
    if (m_Frames.empty()) return nullptr;
    const Frame& front = m_Frames.front();
    // The signed difference handles the clock wrap: due 4294967290 and now 6 give 12, so the frame
    // is due.
    if (m_Frames.size() > MAX_FRAMES || static_cast<std::int32_t>(dwNow - front.dwDue) >= 0) return &front;
    return nullptr;
}

void CVideoDelayQueue::Pop() {
    if (!m_Frames.empty()) m_Frames.pop_front();
}

int CVideoDelayQueue::WaitMs(std::uint32_t dwNow) const {
    if (m_Frames.empty()) return -1;
    if (m_Frames.size() > MAX_FRAMES) return 0;
    // A negative wait (already due) becomes 0.
    return std::max(0, static_cast<int>(static_cast<std::int32_t>(m_Frames.front().dwDue - dwNow)));
}
