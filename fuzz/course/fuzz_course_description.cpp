// Fuzz target: the course description lookups (clip of a time, clip start times, the
// controller's course summary) on an arbitrary FileDescInfo.xml.
#include "FuzzFile.h"
#include "player/course/CMp4Reader.h"
#include "player/session/CManager.h"

#include <cstdio>

// The controller's course fields, reached as the tests reach them.
class CManagerCourseTest {
public:
    static void Run(const std::string& szFolder) {
        CManager* pManager = CManager::GetInstance();
        std::snprintf(pManager->m_szFileName, sizeof(pManager->m_szFileName), "%s", szFolder.c_str());
        int nTotal = 0;
        pManager->GetCourseInfo(nTotal);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static FuzzFile s_File("resource/FileDescInfo.xml");
    static CMp4Reader s_Reader;
    static bool s_bReady = s_Reader.SetMp4Info(s_File.Folder().c_str(), 0, 3);
    (void)s_bReady;
    s_File.Write(pData, nSize);
    int nOffset = 0;
    for (int nTime : {-1, 0, 59, 60, 150, 2147483647}) s_Reader.GetClipByTime(nTime, nOffset);
    for (int nClip : {-1, 0, 1, 3, 1000}) s_Reader.GetClipStartTime(nClip);
    CManagerCourseTest::Run(s_File.Folder());
    return 0;
}
