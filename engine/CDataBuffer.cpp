// The frame queue of a player.
#include "engine/CDataBuffer.h"

#include <mutex>

CDataBuffer::~CDataBuffer() { Clear(); }

int CDataBuffer::Put(std::unique_ptr<DataFrame> pFrame) {
    if (!pFrame) return 0;
    std::lock_guard lock(m_csLock);
    // Only pictures are held to the five places; the end mark, like sound, is never lost to them.
    const int nLimit = pFrame->nKind == FRAME_KIND_VIDEO ? MAX_FRAMES : MAX_FRAMES_WITH_AUDIO;
    if (static_cast<int>(m_lstFrames.size()) >= nLimit) return 0;  // pFrame is freed here
    if (pFrame->nKind == FRAME_KIND_AUDIO) m_nAudioCount.fetch_add(1);
    m_lstFrames.push_back(std::move(pFrame));
    m_nCount.store(static_cast<int>(m_lstFrames.size()));
    m_Arrived.set();
    return 1;
}

std::unique_ptr<DataFrame> CDataBuffer::Take() {
    std::lock_guard lock(m_csLock);
    if (m_lstFrames.empty()) return nullptr;
    std::unique_ptr<DataFrame> pFrame = std::move(m_lstFrames.front());
    m_lstFrames.pop_front();
    m_nCount.store(static_cast<int>(m_lstFrames.size()));
    if (pFrame->nKind == FRAME_KIND_AUDIO) m_nAudioCount.fetch_sub(1);
    return pFrame;
}

int CDataBuffer::Clear() {
    if (m_nCount.load() == 0) return 0;
    std::deque<std::unique_ptr<DataFrame>> lstDropped;
    {
        std::lock_guard lock(m_csLock);
        lstDropped.swap(m_lstFrames);
        m_nCount.store(0);
        m_nAudioCount.store(0);
    }
    return lstDropped.empty() ? 0 : 1;
}
