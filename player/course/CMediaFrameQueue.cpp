// The locked frame list of the course reader.
#include "player/course/CMediaFrameQueue.h"

#include "player/shell/CAutoLock.h"

void CMediaFrameQueue::Push(MediaFrame* pFrame) {
    if (!pFrame) return;
    CAutoLock lock(m_Lock);
    m_Frames.push_back(pFrame);
}

MediaFrame* CMediaFrameQueue::Pop() {
    CAutoLock lock(m_Lock);
    if (m_Frames.empty()) return nullptr;
    MediaFrame* pFrame = m_Frames.front();
    m_Frames.pop_front();
    return pFrame;
}

int CMediaFrameQueue::Count() {
    CAutoLock lock(m_Lock);
    return static_cast<int>(m_Frames.size());
}

void CMediaFrameQueue::Empty() {
    CAutoLock lock(m_Lock);
    for (MediaFrame* pFrame : m_Frames) FreeFrame(pFrame);
    m_Frames.clear();
}

void CMediaFrameQueue::FreeFrame(MediaFrame* pFrame) {
    if (!pFrame) return;
    MediaFreeFrame(pFrame);
    delete pFrame;
}
