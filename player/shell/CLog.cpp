// The dated, rolling log file.
#include "player/shell/CLog.h"

#include "platform/system/DirectorySearch.h"
#include "platform/system/FileTime.h"
#include "platform/system/ProgramFolder.h"
#include "player/shell/CAutoLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>

// The instance is made lazily by GetInstance, replaced by CreateInstance and deleted by
// ReleaseInstance.
CLog* CLog::s_pInstance = nullptr;

namespace {

// This buffer holds one formatted entry and sets the 10240-byte bound stated for Print.
constexpr int kFormatBufferSize = 10240;

std::string SlashesForward(std::string szPath) {
    std::replace(szPath.begin(), szPath.end(), '\\', '/');
    return szPath;
}

// Where the log goes when the program folder cannot take a "log" folder (a read-only
// installation): $XDG_STATE_HOME/corvisto/log, by default ~/.local/state/corvisto/log.
std::string FallbackFolder() {
    const std::string szState = platform::stateFolder("corvisto");
    return szState.empty() ? std::string() : szState + "/log/";
}

// Cuts a formatted text that filled the buffer back to its last whole UTF-8 character.
void CutToWholeCharacter(char* pText, int iLength) {
    // The loop walks back over continuation bytes (10xxxxxx) to the lead byte of the last
    // character, which is dropped if its length runs past iLength: for a 3-byte character whose
    // lead byte is at 10237, with iLength 10239, 10237 + 3 > 10239, so the text ends at 10237.
    int iEnd = iLength;
    int iBack = iEnd - 1;
    while (iBack >= 0 && (static_cast<unsigned char>(pText[iBack]) & 0xC0) == 0x80) --iBack;
    if (iBack >= 0) {
        const auto lead = static_cast<unsigned char>(pText[iBack]);
        const int iNeed = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        if (iBack + iNeed > iEnd) iEnd = iBack;
    }
    pText[iEnd] = '\0';
}

}  // namespace

CLog::CLog(const std::string& szFolder, const std::string& szPrefix, unsigned int nFileLimit,
           LocalClock clock)
    : m_nFileLimit(nFileLimit), m_Clock(std::move(clock)) {
    // The program path is split into folder, file name and base name: "/opt/p/player.bin" gives
    // "/opt/p/" and "player"; a path without a slash gives "./" and the whole name.
    const std::string szProgram = SlashesForward(platform::programPath());
    const auto nSlash = szProgram.rfind('/');
    const std::string szProgramFolder = nSlash == std::string::npos ? "./" : szProgram.substr(0, nSlash + 1);
    const std::string szFileName = nSlash == std::string::npos ? szProgram : szProgram.substr(nSlash + 1);
    const auto nDot = szFileName.rfind('.');
    const std::string szBaseName = nDot == std::string::npos ? szFileName : szFileName.substr(0, nDot);

    std::string szLogFolder = szFolder.empty() ? szProgramFolder : SlashesForward(szFolder);
    // For example, "/tmp/x" becomes "/tmp/x/log/".
    if (szLogFolder.back() != '/') szLogFolder += '/';
    szLogFolder += "log/";
    // The log folder beside the program is tried first, then the fallback; if neither is writable,
    // the folder stays empty, OpenFile fails and every Write returns false.
    if (!PrepareFolder(szLogFolder) && !PrepareFolder(FallbackFolder())) m_szFolder.clear();
    // Files already on disk are entered into the retention list before anything is written, so the
    // file limit also counts files from earlier runs.
    ScanFolder();
    m_szPrefix = szPrefix.empty() ? szBaseName : szPrefix;
}

CLog::~CLog() {
    // The lock is held while the file is closed, just as Write holds it while using the file.
    CAutoLock lock(m_Lock);
    m_RetentionList.clear();
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
}

CLog* CLog::GetInstance() {
    // By default the log uses the program folder, the program's base name and a 15-file limit.
    if (!s_pInstance) s_pInstance = new CLog("", "", 15);
    return s_pInstance;
}

CLog* CLog::CreateInstance(const std::string& szFolder, const std::string& szPrefix) {
    // The old instance is deleted first, so any pointer taken earlier from GetInstance is no
    // longer valid.
    delete s_pInstance;
    s_pInstance = new CLog(szFolder, szPrefix, 15);
    return s_pInstance;
}

void CLog::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CLog::SetLevel(int iLevel) {
    CAutoLock lock(m_Lock);
    m_iLevel = iLevel;
}

bool CLog::Print(CLog* pLog, int iLevel, const char* pFormat, ...) {
    if (!pLog || !pFormat) return false;
    char szBuffer[kFormatBufferSize];
    va_list args;
    va_start(args, pFormat);
    // vsnprintf returns the length the whole text would need, so a value at or above the buffer
    // size means the text was cut.
    const int iNeeded = std::vsnprintf(szBuffer, sizeof(szBuffer), pFormat, args);
    va_end(args);
    if (iNeeded < 0) return false;
    if (iNeeded >= kFormatBufferSize) CutToWholeCharacter(szBuffer, kFormatBufferSize - 1);
    return pLog->Write(szBuffer, iLevel);
}

bool CLog::PrepareFolder(const std::string& szFolder) {
    if (szFolder.empty()) return false;
    std::error_code error;
    // Any error from create_directories is ignored; the checks that follow decide whether the
    // folder can be used.
    if (!platform::isDirectory(szFolder)) std::filesystem::create_directories(szFolder, error);
    // The folder must exist and be writable; only then does it become the log folder.
    if (!platform::isDirectory(szFolder) || access(szFolder.c_str(), W_OK) != 0) return false;
    m_szFolder = szFolder;
    return true;
}

void CLog::ScanFolder() {
    if (m_szFolder.empty()) return;
    for (const auto& entry : platform::findEntries(m_szFolder, "*.log")) {
        if (entry.name.find(".log") == std::string::npos) continue;
        const std::string szPath = m_szFolder + entry.name;
        // A file whose creation time cannot be read gets 0, so it sorts first and is the first one
        // removed.
        RegisterFile(szPath, platform::fileCreationTimeMs(szPath).value_or(0));
    }
}

void CLog::RegisterFile(const std::string& szPath, std::int64_t nTimeMs) {
    // Room is made before inserting: the oldest files are deleted from disk and from the list
    // until the count is below the limit; the empty check stops the loop when the limit is 0.
    while (!m_RetentionList.empty() && m_RetentionList.size() >= m_nFileLimit) {
        std::remove(m_RetentionList.front().szPath.c_str());
        m_RetentionList.pop_front();
    }
    LogFileRecord record{SlashesForward(szPath), nTimeMs};
    // A new record goes before the first newer one, so the list stays ordered from oldest to
    // newest, and records with equal times keep their arrival order.
    auto later = std::find_if(m_RetentionList.begin(), m_RetentionList.end(),
                              [&](const LogFileRecord& known) { return known.nTimeMs > nTimeMs; });
    m_RetentionList.insert(later, std::move(record));
}

std::string CLog::NextFileName() {
    char szSuffix[64];
    // Index 0 gives "<prefix>_YYYYMMDD.log", and each later index adds "_1", "_2" and so on,
    // because the index rises with every name made.
    if (m_nNextIndex == 0)
        std::snprintf(szSuffix, sizeof(szSuffix), "_%04d%02d%02d.log", m_nYear, m_nMonth, m_nDay);
    else
        std::snprintf(szSuffix, sizeof(szSuffix), "_%04d%02d%02d_%d.log", m_nYear, m_nMonth, m_nDay,
                      m_nNextIndex);
    ++m_nNextIndex;
    m_szCurrentPath = m_szFolder + m_szPrefix + szSuffix;
    return m_szCurrentPath;
}

bool CLog::IsFull(const std::string& szPath) const {
    struct stat info {};
    if (szPath.empty() || stat(szPath.c_str(), &info) != 0) return false;
    // The size is divided down to whole MiB, so with a limit of 5 a file counts as full from
    // 5242880 bytes, and one byte less counts as 4.
    return static_cast<unsigned long long>(info.st_size) / 1024 / 1024 >= m_nSizeLimitMb;
}

bool CLog::OpenFile() {
    if (m_szFolder.empty()) return false;
    std::string szPath = NextFileName();
    while (IsFull(szPath)) szPath = NextFileName();
    // Only a file that does not exist yet is registered; one found by ScanFolder is already in the
    // list.
    if (access(szPath.c_str(), F_OK) != 0) RegisterFile(szPath, platform::epochMilliseconds(m_Clock()));
    if (m_pFile) std::fclose(m_pFile);
    // Mode "ab+" appends to an existing file instead of truncating it.
    m_pFile = std::fopen(szPath.c_str(), "ab+");
    return m_pFile != nullptr;
}

bool CLog::WriteAll(const char* pData, std::size_t nLength) {
    while (nLength > 0) {
        const std::size_t nWritten = std::fwrite(pData, 1, nLength, m_pFile);
        if (nWritten == 0) return false;
        pData += nWritten;
        nLength -= nWritten;
    }
    return true;
}

bool CLog::Write(const char* pText, int iLevel) {
    CAutoLock lock(m_Lock);
    // The level is checked first, so an entry below it returns false without touching the file.
    if (iLevel < m_iLevel) return false;
    if (!pText || !*pText) return false;

    const platform::LocalTime now = m_Clock();
    // The first write (the stored date starts at zero) and the first write after midnight both
    // land here; the index is reset, so the day's first file has no number.
    if (now.year != m_nYear || now.month != m_nMonth || now.day != m_nDay) {
        m_nYear = now.year, m_nMonth = now.month, m_nDay = now.day;
        if (m_pFile) std::fclose(m_pFile);
        m_pFile = nullptr;
        m_nNextIndex = 0;
        if (!OpenFile()) return false;
    }
    // Size is checked before each entry, so a file can pass 5 MiB by at most one entry.
    if (IsFull(m_szCurrentPath) && !OpenFile()) return false;
    if (!m_pFile) return false;

    const platform::LocalTime stamp = m_Clock();
    char szHeader[1280];
    std::snprintf(szHeader, sizeof(szHeader), "[ %04d-%02d-%02d %02d:%02d:%02d %03d ]  ", stamp.year,
                  stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.millisecond);
    // The separator is written only after the full text, so each complete entry ends in a blank
    // line.
    if (WriteAll(szHeader, std::strlen(szHeader)) && WriteAll(pText, std::strlen(pText)))
        WriteAll("\r\n\r\n", 4);
    // Each entry is flushed to the system at once rather than left in the stdio buffer.
    std::fflush(m_pFile);
    return true;
}
