// The message boxes that are open, so that a new play request can close them.
#pragma once

#include <list>

#include "platform/system/RecursiveLock.h"

class CMsgBox;

class CMsgBoxList {
public:
    static CMsgBoxList* GetInstance();

    void AddNewMsgBox(CMsgBox* pBox);
    // Removes the first entry equal to pBox, if any.
    void DelMsgBox(CMsgBox* pBox);
    // Cancels the first open box and empties the list.
    void CloseAndDelAll();

    std::size_t GetSize();

private:
    CMsgBoxList() = default;

    std::list<CMsgBox*> m_BoxList;
    platform::RecursiveLock m_Lock;
};
