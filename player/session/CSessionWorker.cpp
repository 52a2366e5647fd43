// The session's own thread and its queue of work.
#include "player/session/CSessionWorker.h"

CSessionWorker::~CSessionWorker() {
    // After a Finish that gave up, the thread is left to end on its own.
    if (!m_bGaveUp) Finish(std::chrono::hours(24));
}

void CSessionWorker::Post(std::function<void()> work) {
    std::lock_guard lock(m_Lock);
    m_Work.push_back(std::move(work));
    m_bEnd = false;
    if (!m_hThread.joinable() || m_bLoopLeft) {
        // A worker that finished starts again for new work; it holds no lock any more.
        m_hThread.join();
        m_bLoopLeft = false;
        m_hThread.start([this] { Loop(); });
    }
    m_Wake.notify_one();
}

bool CSessionWorker::IsIdle() {
    std::lock_guard lock(m_Lock);
    return m_Work.empty() && !m_bRunning;
}

bool CSessionWorker::Finish(std::chrono::milliseconds nLimit) {
    {
        std::lock_guard lock(m_Lock);
        m_bEnd = true;
        m_Wake.notify_one();
    }
    m_bGaveUp = !m_hThread.joinFor(nLimit);
    return !m_bGaveUp;
}

void CSessionWorker::Loop() {
    std::unique_lock lock(m_Lock);
    for (;;) {
        m_Wake.wait(lock, [this] { return !m_Work.empty() || m_bEnd; });
        if (m_Work.empty()) {
            m_bLoopLeft = true;
            return;
        }
        std::function<void()> work = std::move(m_Work.front());
        m_Work.pop_front();
        m_bRunning = true;
        lock.unlock();
        work();
        lock.lock();
        m_bRunning = false;
    }
}
