// The main window's snapshot: the picture shown saved as a PNG in the user's pictures folder,
// named after what plays and when, and a notice in the play information of where it went.
#include "player/ui/CMainWindow.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/messaging/MessageLoop.h"
#include "platform/system/UserFolders.h"
#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "player/ui/CSnapshotFile.h"
#include "player/ui/PlayNames.h"

namespace {

constexpr int LOG_LEVEL = 3;
// The longest name of what plays kept in a file name, in bytes.
constexpr std::size_t MAX_NAME = 80;

// A name safe in a file name: separators, control characters and a leading dot replaced,
// cut at a character boundary; "corvisto" for nothing.
std::string FileNamePart(const char* pName) {
    std::string name;
    for (const char* p = pName; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        name += c < 0x20 || c == 0x7F || c == '/' || c == '\\' || (name.empty() && c == '.') ? '_' : *p;
    }
    if (name.size() > MAX_NAME) {
        std::size_t nLen = MAX_NAME;
        while (nLen > 0 && (static_cast<unsigned char>(name[nLen]) & 0xC0) == 0x80) --nLen;
        name.resize(nLen);
    }
    return name.empty() ? "corvisto" : name;
}

}  // namespace

void CMainWindow::SnapshotName(char* pOut, std::size_t nOutSize) const {
    char szName[sizeof(m_szFileName)] = {};
    if (m_nPlayType == 3) {
        FolderOfFile(m_szFileName, szName, sizeof(szName));
    } else if (m_nPlayType == 4) {
        // The course folder's own name.
        std::snprintf(szName, sizeof(szName), "%s", m_szFileName);
        for (std::size_t nLen = std::strlen(szName); nLen > 1 && szName[nLen - 1] == '/';) szName[--nLen] = '\0';
        if (const char* pSlash = std::strrchr(szName, '/'); pSlash && pSlash[1])
            std::memmove(szName, pSlash + 1, std::strlen(pSlash + 1) + 1);
    } else {
        std::snprintf(szName, sizeof(szName), "%s", m_szConfID);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szWhen[32];
    std::strftime(szWhen, sizeof(szWhen), "%Y%m%d-%H%M%S", &local);
    std::snprintf(pOut, nOutSize, "%s_%s", FileNamePart(szName).c_str(), szWhen);
}

void CMainWindow::TakeSnapshot() {
    CFuncTracer tracer("CMainWindow::TakeSnapshot", 1);
    char szName[128];
    SnapshotName(szName, sizeof(szName));
    const std::string folder = platform::picturesFolder();
    const platform::WindowHandle hMainWnd = XWnd_GetHWnd(m_hWindow);
    // The copy may wait a moment for the engine and the file for the disk: the session worker
    // does both, after what the user asked before.
    m_SessionWorker.Post([this, hMainWnd, folder, name = std::string(szName)] {
        CLog* pLog = CLog::GetInstance();
        char szInfo[256];
        std::vector<std::uint8_t> picture;
        int nWidth = 0, nHeight = 0;
        char szPath[512] = {};
        if (folder.empty()) {
            CLog::Print(pLog, LOG_LEVEL, "CMainWindow::TakeSnapshot, picturesFolder Error: No Home Folder");
            FormatInfo(szInfo, "截图失败：找不到图片文件夹", "");
        } else if (!CManager::GetInstance()->CopyPicture(&picture, &nWidth, &nHeight)) {
            CLog::Print(pLog, LOG_LEVEL, "CMainWindow::TakeSnapshot, CopyPicture Error: No Picture Shown");
            FormatInfo(szInfo, "截图失败：当前没有画面", "");
        } else if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            CLog::Print(pLog, LOG_LEVEL, "CMainWindow::TakeSnapshot, mkdir %s Error: %s", folder.c_str(), std::strerror(errno));
            FormatInfo(szInfo, "截图失败，无法写入：", folder.c_str());
        } else if (!CSnapshotFile::Save(picture.data(), static_cast<int>(picture.size()), nWidth, nHeight, folder.c_str(),
                                        name.c_str(), szPath, sizeof(szPath))) {
            FormatInfo(szInfo, "截图失败，无法写入：", folder.c_str());
        } else {
            CLog::Print(pLog, 1, "Snapshot %dx%d Saved To %s", nWidth, nHeight, szPath);
            FormatInfo(szInfo, "截图已保存：", szPath);
        }
        {
            std::lock_guard lock(m_SnapshotLock);
            std::memcpy(m_szSnapshotInfo, szInfo, sizeof(szInfo));
        }
        platform::MessageLoop::instance().post(hMainWnd, WM_PLAYER_SNAPSHOT_DONE, 0, 0);
    });
}

void CMainWindow::OnSnapshotDone() {
    char szInfo[256];
    {
        std::lock_guard lock(m_SnapshotLock);
        std::memcpy(szInfo, m_szSnapshotInfo, sizeof(szInfo));
    }
    ShowNotice(szInfo);
}
