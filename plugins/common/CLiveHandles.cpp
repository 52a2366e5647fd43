// The live handle set, one lock around every look-up.
#include "plugins/common/CLiveHandles.h"

void CLiveHandles::Add(void* pHandle) {
    std::lock_guard lock(m_lock);
    m_handles.insert(pHandle);
}

bool CLiveHandles::Remove(void* pHandle) {
    std::lock_guard lock(m_lock);
    return pHandle && m_handles.erase(pHandle) > 0;
}

bool CLiveHandles::Contains(void* pHandle) const {
    std::lock_guard lock(m_lock);
    return pHandle && m_handles.count(pHandle) > 0;
}
