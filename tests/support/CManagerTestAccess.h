// Test access to the session controller's fields: tests set up a session's values (server
// address, conference, ports) and read what the controller stored. Extend it as needed.
#pragma once

#include "player/session/CManager.h"

class CManagerTestAccess {
public:
    explicit CManagerTestAccess(CManager* pManager) : m(*pManager) {}

    char (&Addr())[16] { return m.m_szAddr; }
    char (&ConfID())[128] { return m.m_szConfID; }
    char (&FileName())[512] { return m.m_szFileName; }
    char (&SessionId())[128] { return m.m_szSessionId; }
    int& PlayType() { return m.m_nPlayType; }
    int& UniType() { return m.m_nUniType; }
    CSyncSocket& CtrlSocket() { return m.m_CtrlSocket; }
    std::atomic<int>& Connect() { return m.m_bConnect; }

private:
    CManager& m;
};
