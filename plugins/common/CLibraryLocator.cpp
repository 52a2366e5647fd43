// The search order of the decoding libraries.
#include "plugins/common/CLibraryLocator.h"

#include <cstdlib>
#include <string>

#include "platform/system/DebugChannel.h"
#include "platform/system/ProgramFolder.h"

bool CLibraryLocator::Open(const char* szPlugin, const char* szSoname,
                           platform::DynamicLibrary& library) {
    const char* szOverride = std::getenv(kFolderVariable);
    bool bLoaded = false;
    if (szOverride && *szOverride) {
        bLoaded = library.open(std::string(szOverride) + "/" + szSoname);
    } else {
        // dlopen of a bare name never looks in the program folder: try its full path first.
        const std::string folder = platform::programFolder();
        bLoaded = (!folder.empty() && library.open(folder + "/" + szSoname)) || library.open(szSoname);
    }
    if (!bLoaded) {
        platform::debugOutput(std::string(szPlugin) + ", load " + szSoname + " failed: " +
                              library.error() + "\n");
    }
    return bLoaded;
}
