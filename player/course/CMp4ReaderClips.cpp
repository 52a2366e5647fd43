// The course reader's clip lookups in the course description ("resource/FileDescInfo.xml",
// read anew at every lookup) and the clip file names.
#include "player/course/CMp4Reader.h"

#include "player/shell/CLog.h"

#include <tinyxml2.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

CLog* Log() { return CLog::GetInstance(); }

// Saturates to the int range rather than wrapping, so a sum of durations past INT_MAX comes back
// as INT_MAX.
int ClampToInt(long long nValue) {
    return nValue > INT_MAX ? INT_MAX : nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue);
}

// Loads the description of the course in pFolder and finds the "Files" group of the stream
// (id = stream index + 1). Null when the file, its root or the group is missing, or when a
// group without "id" comes first.
const tinyxml2::XMLElement* LoadStreamGroup(tinyxml2::XMLDocument& doc, const char* pFolder, int nStreamIndex) {
    char szPath[512];
    const int nLen = std::snprintf(szPath, sizeof(szPath), "%s/resource/FileDescInfo.xml", pFolder);
    // snprintf returns the length it would have written, so a value of 512 or more means the path
    // was cut; a cut path is refused rather than loaded as some other file.
    if (nLen < 0 || nLen >= static_cast<int>(sizeof(szPath))) {
        CLog::Print(Log(), 1, "CMp4Reader::GetClipByTime, Path Too Long");
        return nullptr;
    }
    if (doc.LoadFile(szPath) != tinyxml2::XML_SUCCESS) {
        CLog::Print(Log(), 1, "CMp4Reader::GetClipByTime, Load File Err");
        return nullptr;
    }
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (!pRoot) {
        CLog::Print(Log(), 1, "CMp4Reader::GetClipByTime, Not Root Node");
        return nullptr;
    }
    for (auto* pFiles = pRoot->FirstChildElement("Files"); pFiles; pFiles = pFiles->NextSiblingElement("Files")) {
        const char* pId = pFiles->Attribute("id");
        if (!pId) return nullptr;
        if (std::atoi(pId) == nStreamIndex + 1) return pFiles;
    }
    return nullptr;
}

// The clip's "duration" in seconds; false (with its message) when it has none.
bool ReadDuration(const tinyxml2::XMLElement* pFile, long long& nDuration) {
    const char* pDuration = pFile->Attribute("duration");
    if (!pDuration) {
        CLog::Print(Log(), 1, "CMp4Reader::GetClipByTime, Not duration Node");
        return false;
    }
    // A non-numeric duration reads as 0, which gives a clip no time can fall in; it is skipped by
    // GetClipByTime and adds nothing in GetClipStartTime.
    nDuration = std::atoi(pDuration);
    return true;
}

}  // namespace

int CMp4Reader::GetClipByTime(int nTime, int& nOffset) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::GetClipByTime");
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    const tinyxml2::XMLElement* pGroup = LoadStreamGroup(doc, m_szFileName, m_nStreamIndex);
    int nResult = -1;
    long long nStart = 0;
    int nIndex = 0;
    // Clips are laid end to end in document order. With durations 10, 20 and 15, nTime 25 misses
    // [0,10), then falls in [10,30): the result is 1, nOffset is 15 and m_nClipStart is 10.
    for (auto* pFile = pGroup ? pGroup->FirstChildElement("File") : nullptr; pFile;
         pFile = pFile->NextSiblingElement("File"), ++nIndex) {
        long long nDuration = 0;
        if (!ReadDuration(pFile, nDuration)) break;
        const long long nEnd = nStart + nDuration;
        // A negative time, a time of 45 or more in that example, or a clip without duration
        // returns -1 and leaves nOffset and m_nClipStart as they were.
        if (nStart <= nTime && nTime < nEnd) {
            nResult = nIndex;
            nOffset = ClampToInt(nTime - nStart);
            m_nClipStart = ClampToInt(nStart);
            break;
        }
        nStart = nEnd;
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::GetClipByTime");
    return nResult;
}

int CMp4Reader::GetClipStartTime(int nClip) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::GetClipByTime");
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    const tinyxml2::XMLElement* pGroup = LoadStreamGroup(doc, m_szFileName, m_nStreamIndex);
    // -1 marks a description that could not be loaded; otherwise the sum starts at 0, so clip 0
    // starts at 0.
    long long nStart = pGroup ? 0 : -1;
    int nIndex = 0;
    // This sums the durations of the clips before nClip. With 10, 20 and 15, nClip 2 gives 30. An
    // nClip past the last clip gives the whole length, and an nClip of 0 or less gives 0.
    for (auto* pFile = pGroup ? pGroup->FirstChildElement("File") : nullptr; pFile && nIndex < nClip;
         pFile = pFile->NextSiblingElement("File"), ++nIndex) {
        long long nDuration = 0;
        if (!ReadDuration(pFile, nDuration)) {
            nStart = -1;
            break;
        }
        nStart += nDuration;
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::GetClipByTime");
    return ClampToInt(nStart);
}

bool CMp4Reader::GenFileName(char* pBuf) {
    if (!pBuf) return false;
    // Both numbers are 1-based in the name, so stream 0 and clip 2 give
    // "<folder>/resource/files/1_3.mp4". pBuf must hold 512 bytes.
    const int nLen = std::snprintf(pBuf, 512, "%s/resource/files/%d_%d.mp4", m_szFileName, m_nStreamIndex + 1,
                                   m_nClipIndex + 1);
    if (nLen < 0 || nLen >= 512) {
        // A cut path is emptied so it cannot be opened by mistake.
        pBuf[0] = '\0';
        CLog::Print(Log(), 1, "CMp4Reader::GenFileName, Path Too Long");
        return false;
    }
    return true;
}
