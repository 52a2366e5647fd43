// The decoder handles a plug-in has handed out and not yet released. A handle the engine
// passes back is looked up here first, so a null, foreign or already released handle is
// refused instead of being followed.
#pragma once

#include <mutex>
#include <unordered_set>

class CLiveHandles {
public:
    void Add(void* pHandle);
    // True when the handle was live; it is not any more.
    bool Remove(void* pHandle);
    bool Contains(void* pHandle) const;

private:
    mutable std::mutex m_lock;
    std::unordered_set<void*> m_handles;
};
