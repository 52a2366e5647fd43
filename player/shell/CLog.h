// The process-wide log: dated files beside the program ("log/<base>_YYYYMMDD.log", then
// "_1", "_2" ... when a file reaches 5 MiB), a new file at midnight, the newest 15 files kept.
#pragma once

#include "platform/system/Clock.h"
#include "platform/system/RecursiveLock.h"
#include "player/shell/LogFileRecord.h"

#include <cstdio>
#include <functional>
#include <list>
#include <string>

class CLog {
public:
    using LocalClock = std::function<platform::LocalTime()>;

    // szFolder: the folder that gets the "log/" subfolder ("" for the program folder);
    // szPrefix: the file names' first part ("" for the program's base name).
    CLog(const std::string& szFolder, const std::string& szPrefix, unsigned int nFileLimit,
         LocalClock clock = platform::localNow);
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    static CLog* GetInstance();
    // Makes the process-wide log at a chosen folder instead of beside the program, replacing
    // one made before (tests give each process a file of its own this way).
    static CLog* CreateInstance(const std::string& szFolder, const std::string& szPrefix);
    static void ReleaseInstance();

    void SetLevel(int iLevel);
    int GetLevel() const { return m_iLevel; }

    // Formats with printf rules into a 10240-byte buffer (a longer text is cut to the last
    // whole character within 10239 bytes) and writes the entry. False when nothing was written.
    static bool Print(CLog* pLog, int iLevel, const char* pFormat, ...)
        __attribute__((format(printf, 3, 4)));

    // Writes one entry if iLevel is at least the configured level and the text is not empty.
    bool Write(const char* pText, int iLevel);

    // The folder the files go to, ending in '/'; "" when no folder could be made.
    const std::string& GetFolder() const { return m_szFolder; }
    const std::string& GetCurrentPath() const { return m_szCurrentPath; }

private:
    bool PrepareFolder(const std::string& szFolder);
    void ScanFolder();
    void RegisterFile(const std::string& szPath, std::int64_t nTimeMs);
    std::string NextFileName();
    bool IsFull(const std::string& szPath) const;
    bool OpenFile();
    bool WriteAll(const char* pData, std::size_t nLength);

    std::string m_szFolder;
    std::string m_szPrefix;
    platform::RecursiveLock m_Lock;
    std::string m_szCurrentPath;
    FILE* m_pFile = nullptr;
    int m_nNextIndex = 0;
    unsigned int m_nSizeLimitMb = 5;
    int m_nYear = 0, m_nMonth = 0, m_nDay = 0;
    std::list<LogFileRecord> m_RetentionList;
    unsigned int m_nFileLimit = 15;
    int m_iLevel = 2;
    LocalClock m_Clock;

    static CLog* s_pInstance;
};
