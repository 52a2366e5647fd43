// The list of open message boxes, guarded by its lock.
#include "player/ui/CMsgBoxList.h"

#include <algorithm>

#include "player/shell/CAutoLock.h"
#include "player/shell/CLog.h"
#include "player/ui/CMsgBox.h"

CMsgBoxList* CMsgBoxList::GetInstance() {
    // Made on the first call and never deleted, so the list outlives any static destruction order;
    // a function-local static is initialised only once, even when threads race to it.
    static CMsgBoxList* s_pInstance = new CMsgBoxList;
    return s_pInstance;
}

void CMsgBoxList::AddNewMsgBox(CMsgBox* pBox) {
    CLog::Print(CLog::GetInstance(), 1, "Enter CMsgBoxList::AddNewMsgBox");
    CAutoLock lock(m_Lock);
    m_BoxList.push_back(pBox);
    CLog::Print(CLog::GetInstance(), 1, "Exit CMsgBoxList::AddNewMsgBox");
}

void CMsgBoxList::DelMsgBox(CMsgBox* pBox) {
    CLog::Print(CLog::GetInstance(), 1, "Enter CMsgBoxList::DelMsgBox");
    CAutoLock lock(m_Lock);
    // Only the first match goes, so a pointer added twice stays listed once more.
    auto found = std::find(m_BoxList.begin(), m_BoxList.end(), pBox);
    if (found != m_BoxList.end()) m_BoxList.erase(found);
    CLog::Print(CLog::GetInstance(), 1, "Exit CMsgBoxList::DelMsgBox");
}

void CMsgBoxList::CloseAndDelAll() {
    CLog::Print(CLog::GetInstance(), 1, "Enter CMsgBoxList::CloseAndDelAll");
    CAutoLock lock(m_Lock);
    if (m_BoxList.empty()) {
        CLog::Print(CLog::GetInstance(), 1, "List Size Is 0, Exit CMsgBoxList::CloseAndDelAll");
        return;
    }
    // Only the first non-null box is closed; the clear below then drops every other entry without
    // closing it. The lock is held the whole time, and since it is recursive, a call back into
    // this list from the same thread still goes through.
    auto found = std::find_if(m_BoxList.begin(), m_BoxList.end(), [](CMsgBox* pBox) { return pBox != nullptr; });
    if (found != m_BoxList.end()) (*found)->Close();
    m_BoxList.clear();
    CLog::Print(CLog::GetInstance(), 1, "Exit CMsgBoxList::CloseAndDelAll");
}

std::size_t CMsgBoxList::GetSize() {
    CAutoLock lock(m_Lock);
    return m_BoxList.size();
}
