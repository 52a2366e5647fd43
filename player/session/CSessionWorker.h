// The session's own thread: runs the slow parts of what the user asks for (stops, releases,
// the joins of ended logins, the start of a new login) one after the other, in the order they
// were handed over, so the UI thread hands them over and goes on at once.
#pragma once

#include "platform/system/Thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CSessionWorker {
public:
    CSessionWorker() = default;
    // Runs what is queued to the end, without limit, unless a Finish gave up already.
    ~CSessionWorker();

    CSessionWorker(const CSessionWorker&) = delete;
    CSessionWorker& operator=(const CSessionWorker&) = delete;

    // Queues a piece of work behind the others; the thread starts with the first one.
    void Post(std::function<void()> work);
    // True when nothing is queued and nothing runs.
    bool IsIdle();
    // Runs what is queued to the end and ends the thread, waiting at most nLimit; false when
    // a piece of work still runs then (the thread is left to end on its own).
    bool Finish(std::chrono::milliseconds nLimit);

private:
    void Loop();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Work;
    bool m_bRunning = false;
    bool m_bEnd = false;
    // Set by the thread as it leaves its loop for good.
    bool m_bLoopLeft = false;
    bool m_bGaveUp = false;
    platform::Thread m_hThread;
};
