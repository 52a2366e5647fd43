// The resume positions of local courses, kept in a text file of the player's state folder.
#include "player/shell/CResumeStore.h"

#include "platform/system/ProgramFolder.h"
#include "player/shell/CLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The longest course folder a line may name.
constexpr std::size_t MAX_PATH_BYTES = 4096;
// A place past this many seconds (over eleven days) is no course's.
constexpr int MAX_POSITION = 1000000;

// A line's course folder: not empty, not too long, no control characters (a line break in a
// folder's name would split its line).
bool IsValidCourse(const std::string& szCourse) {
    if (szCourse.empty() || szCourse.size() > MAX_PATH_BYTES) return false;
    for (const char c : szCourse)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// "<seconds>\t<folder>": the seconds in decimal digits only, within range.
bool ParseLine(const std::string& szLine, int& nPos, std::string& szCourse) {
    const auto nTab = szLine.find('\t');
    // A tab at position 0 means there are no digits; allowing at most 7 digits keeps nPos at or
    // below 9999999, so it cannot overflow int before the range check.
    if (nTab == 0 || nTab == std::string::npos || nTab > 7) return false;
    nPos = 0;
    for (std::size_t i = 0; i < nTab; ++i) {
        if (szLine[i] < '0' || szLine[i] > '9') return false;
        // For example, "754\t/media/course" gives nPos 754 and the folder "/media/course".
        nPos = nPos * 10 + (szLine[i] - '0');
    }
    szCourse = szLine.substr(nTab + 1);
    return nPos <= MAX_POSITION && IsValidCourse(szCourse);
}

bool WriteAll(int fd, const std::string& szText) {
    std::size_t nDone = 0;
    while (nDone < szText.size()) {
        const ssize_t nWritten = write(fd, szText.data() + nDone, szText.size() - nDone);
        // An interrupted write is tried again; a zero return counts as failure, so a write that
        // makes no progress cannot loop forever.
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) return false;
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}

}  // namespace

CResumeStore::CResumeStore(std::string szFile) : m_szFile(std::move(szFile)) {
    // A path given by the caller is used as it is; otherwise the file is "positions" in the state
    // folder, and with no state folder the path stays empty, so Load returns nothing and Write
    // fails.
    if (!m_szFile.empty()) return;
    const std::string szState = platform::stateFolder("corvisto");
    if (!szState.empty()) m_szFile = szState + "/positions";
}

int CResumeStore::ResumeAt(int nPos, int nDuration) {
    // A place within EDGE_SECONDS of the start or of the end gives 0, meaning start from the
    // beginning; SavePosition then removes the course's entry rather than storing a position.
    if (nPos < EDGE_SECONDS || nDuration - nPos < EDGE_SECONDS) return 0;
    return nPos;
}

std::string CResumeStore::NormalisePath(const std::string& szCourse) {
    if (szCourse.empty()) return szCourse;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(szCourse, error);
    if (error) path = szCourse;
    // weakly_canonical resolves "..", "." and symlinks in the part of the path that exists, so two
    // spellings of one folder give the same key; on error the path is only normalised lexically.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    std::string szPath = (error ? path.lexically_normal() : canonical).string();
    while (szPath.size() > 1 && szPath.back() == '/') szPath.pop_back();
    return szPath;
}

int CResumeStore::GetPosition(const std::string& szCourse) const {
    const std::string szKey = NormalisePath(szCourse);
    // The whole file is read on every call; a course with no entry gives 0.
    for (const Entry& entry : Load())
        if (entry.szCourse == szKey) return entry.nPos;
    return 0;
}

bool CResumeStore::SavePosition(const std::string& szCourse, int nPos, int nDuration) {
    const std::string szKey = NormalisePath(szCourse);
    // The check comes after normalising because normalising can change the text; a control
    // character in the key would break the one-line-per-course format.
    if (!IsValidCourse(szKey)) {
        CLog::Print(CLog::GetInstance(), 1, "CResumeStore::SavePosition, Course Path Not Kept");
        return false;
    }
    std::vector<Entry> entries = Load();
    std::vector<Entry> kept;
    kept.reserve(entries.size() + 1);
    const int nResume = ResumeAt(nPos, nDuration);
    // The new entry goes first, so the file lists the most recent courses first and the
    // MAX_COURSES limit drops the oldest.
    if (nResume > 0) kept.push_back({nResume, szKey});
    for (Entry& entry : entries) {
        // The course's old entry is skipped, so each course appears at most once.
        if (entry.szCourse == szKey) continue;
        if (static_cast<int>(kept.size()) >= MAX_COURSES) break;
        kept.push_back(std::move(entry));
    }
    return Write(kept);
}

std::vector<CResumeStore::Entry> CResumeStore::Load() const {
    std::vector<Entry> entries;
    if (m_szFile.empty()) return entries;
    FILE* pFile = std::fopen(m_szFile.c_str(), "rb");
    if (!pFile) {
        if (errno != ENOENT)
            CLog::Print(CLog::GetInstance(), 1, "CResumeStore::Load, fopen %s Error %d", m_szFile.c_str(), errno);
        return entries;
    }
    // At most MAX_FILE_BYTES are read; anything beyond that is ignored.
    std::string szText(MAX_FILE_BYTES, '\0');
    const std::size_t nRead = std::fread(szText.data(), 1, szText.size(), pFile);
    std::fclose(pFile);
    szText.resize(nRead);
    // Only whole lines count: a file cut off (or longer than the bound) loses its last one.
    std::size_t nBegin = 0;
    int nBad = 0;
    // Reading also stops at MAX_COURSES entries, whatever the file still holds.
    for (std::size_t nEnd = szText.find('\n'); nEnd != std::string::npos && static_cast<int>(entries.size()) < MAX_COURSES;
         nBegin = nEnd + 1, nEnd = szText.find('\n', nBegin)) {
        Entry entry{};
        if (ParseLine(szText.substr(nBegin, nEnd - nBegin), entry.nPos, entry.szCourse))
            entries.push_back(std::move(entry));
        else
            ++nBad;
    }
    if (nBad > 0) CLog::Print(CLog::GetInstance(), 1, "CResumeStore::Load, %d Bad Lines Skipped", nBad);
    return entries;
}

bool CResumeStore::Write(const std::vector<Entry>& entries) const {
    CLog* pLog = CLog::GetInstance();
    if (m_szFile.empty()) {
        CLog::Print(pLog, 1, "CResumeStore::Write, No State Folder");
        return false;
    }
    const std::filesystem::path file(m_szFile);
    std::error_code error;
    // create_directories does nothing when the folder already exists, so only a real failure sets
    // error.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        CLog::Print(pLog, 1, "CResumeStore::Write, create_directories %s Error %s", file.parent_path().c_str(),
                    error.message().c_str());
        return false;
    }
    std::string szText;
    for (const Entry& entry : entries) szText += std::to_string(entry.nPos) + '\t' + entry.szCourse + '\n';
    // The temporary file sits beside the target, so rename stays within one file system and swaps
    // the file in one step: a reader sees either the old file or the new one, never part of one.
    std::string szTemp = m_szFile + ".XXXXXX";
    // mkstemp replaces the XXXXXX in szTemp itself, so later uses of szTemp name the real
    // temporary file.
    const int fd = mkstemp(szTemp.data());
    if (fd < 0) {
        CLog::Print(pLog, 1, "CResumeStore::Write, mkstemp %s Error %d", szTemp.c_str(), errno);
        return false;
    }
    const char* pFailed = nullptr;
    int nError = 0;
    if (!WriteAll(fd, szText)) pFailed = "write";
    else if (fsync(fd) != 0) pFailed = "fsync";
    // errno is saved at once, because close would overwrite it.
    if (pFailed) nError = errno;
    if (close(fd) != 0 && !pFailed) {
        pFailed = "close";
        nError = errno;
    }
    if (!pFailed && std::rename(szTemp.c_str(), m_szFile.c_str()) != 0) {
        pFailed = "rename";
        nError = errno;
    }
    if (!pFailed) return true;
    CLog::Print(pLog, 1, "CResumeStore::Write, %s %s Error %d", pFailed, m_szFile.c_str(), nError);
    // On any failure after mkstemp, the temporary file is removed and the old file is left in
    // place.
    unlink(szTemp.c_str());
    return false;
}
