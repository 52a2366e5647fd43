// The scoped enter and exit lines of a traced operation.
#include "player/shell/CFuncTracer.h"

#include "player/shell/CLog.h"

#include <cstdio>

CFuncTracer::CFuncTracer(const char* pFuncName, int iLevel) : m_iLevel(iLevel) {
    std::snprintf(m_szFuncName, sizeof(m_szFuncName), "%s", pFuncName ? pFuncName : "");
    if (m_szFuncName[0]) CLog::Print(CLog::GetInstance(), m_iLevel, "Enter Func %s", m_szFuncName);
}

CFuncTracer::~CFuncTracer() {
    if (m_szFuncName[0]) CLog::Print(CLog::GetInstance(), m_iLevel, "Exit Func %s", m_szFuncName);
}
