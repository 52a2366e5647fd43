// A scoped tracer: logs "Enter Func <name>" when made and "Exit Func <name>" when destroyed.
#pragma once

class CFuncTracer {
public:
    CFuncTracer(const char* pFuncName, int iLevel);
    ~CFuncTracer();
    CFuncTracer(const CFuncTracer&) = delete;
    CFuncTracer& operator=(const CFuncTracer&) = delete;

private:
    char m_szFuncName[256];
    int m_iLevel;
};
