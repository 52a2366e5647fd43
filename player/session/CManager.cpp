// The session controller's life: construction, the process-wide instance, destruction.
#include "player/session/CManager.h"

#include "player/shell/CLog.h"

CManager* CManager::s_pInstance = nullptr;

CManager* CManager::GetInstance() {
    if (!s_pInstance) s_pInstance = new CManager();
    return s_pInstance;
}

void CManager::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

CManager::CManager() {
    m_CtrlSocket.m_bThrowOnSendTimeout = 1;
    m_CtrlSocket.m_bThrowOnRecvTimeout = 0;
    m_pLog = CLog::GetInstance();
}

CManager::~CManager() {
    m_nRecvError = 1;
    m_UdpSocket[0].Close();
    m_UdpSocket[1].Close();
    m_CtrlSocket.Close();
}
