// A scoped lock: enters the given critical section when made, leaves it when destroyed.
#pragma once

#include "platform/system/RecursiveLock.h"

class CAutoLock {
public:
    explicit CAutoLock(platform::RecursiveLock& lock) : m_Lock(lock) { m_Lock.lock(); }
    ~CAutoLock() { m_Lock.unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    platform::RecursiveLock& m_Lock;
};
