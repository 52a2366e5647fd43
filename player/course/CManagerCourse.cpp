// The session controller's reading of the course description: total duration, stream count,
// clip count and the stream record.
#include "player/session/CManager.h"

#include "player/shell/CLog.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>

// Builds the path from m_szFileName and reads the root attributes and Files groups; the lambda
// lets each failure return early while the exit log still runs.
bool CManager::GetCourseInfo(int& nTotalDuration) {
    CLog::Print(m_pLog, 1, "Enter CManager::GetCourseInfo");
    const bool bResult = [&] {
        char szPath[512];
        const int nLen = std::snprintf(szPath, sizeof(szPath), "%s/resource/FileDescInfo.xml", m_szFileName);
        // snprintf returns the length it would have needed, so a value at or above the buffer size
        // means a cut-off path, which is refused rather than opened.
        if (nLen < 0 || nLen >= static_cast<int>(sizeof(szPath))) {
            CLog::Print(m_pLog, 1, "CManager::GetCourseInfo, Path Too Long");
            return false;
        }
        tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
        if (doc.LoadFile(szPath) != tinyxml2::XML_SUCCESS) {
            CLog::Print(m_pLog, 1, "CManager::GetCourseInfo, Load File %s Error", szPath);
            return false;
        }
        const tinyxml2::XMLElement* pRoot = doc.RootElement();
        if (!pRoot) {
            CLog::Print(m_pLog, 1, "CManager::GetCourseInfo, No Root EleMent");
            return false;
        }
        const char* pTotal = pRoot->Attribute("totalduration");
        if (!pTotal) {
            CLog::Print(m_pLog, 1, "CManager::GetCourseInfo, totalduration Error");
            return false;
        }
        // atoi gives 0 for text that is not a number. nTotalDuration is written only here, so on
        // an earlier failure the caller's value stays as it was.
        nTotalDuration = std::atoi(pTotal);
        // The number attribute is optional: when it is absent, m_nCourseStreamCount keeps its
        // earlier value.
        if (const char* pNumber = pRoot->Attribute("number")) m_nCourseStreamCount = std::atoi(pNumber);
        int nMaxFiles = 0;
        int nGroup = 0;
        // The clip count is the largest File count of any Files group. Groups of 3 and 5 files
        // give 5; no Files element gives 0.
        for (auto* pFiles = pRoot->FirstChildElement("Files"); pFiles; pFiles = pFiles->NextSiblingElement("Files")) {
            int nFiles = 0;
            for (auto* pFile = pFiles->FirstChildElement("File"); pFile; pFile = pFile->NextSiblingElement("File"))
                ++nFiles;
            if (nFiles > nMaxFiles) nMaxFiles = nFiles;
            // The controller keeps one stream record: that of the first group.
            if (nGroup == 0) {
                m_StreamInfo.nIndex = nGroup;
                m_StreamInfo.nStrmId = nGroup;
            }
            ++nGroup;
        }
        m_nCourseFileCount = nMaxFiles;
        return true;
    }();
    CLog::Print(m_pLog, 1, "Exit CManager::GetCourseInfo");
    return bResult;
}
