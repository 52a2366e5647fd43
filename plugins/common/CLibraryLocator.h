// Finds and loads a plug-in's decoding library (libavcodec, libavutil, FAAD2) by its soname:
// first the copy in the program folder, then the one the system loader finds.
//
// CORVISTO_DECODER_LIBRARY_DIR, when set, names the only folder searched (no system
// fallback). Tests use it to make a library absent, and later present, without touching
// system files; it is read at every load attempt.
#pragma once

#include "platform/system/DebugChannel.h"
#include "platform/system/DynamicLibrary.h"

#include <string>

class CLibraryLocator {
public:
    static constexpr const char* kFolderVariable = "CORVISTO_DECODER_LIBRARY_DIR";

    // Loads `szSoname` into `library`. On failure writes "<szPlugin>, load <soname> failed:
    // <reason>" to the debug channel and returns false.
    static bool Open(const char* szPlugin, const char* szSoname, platform::DynamicLibrary& library);

    // Binds the function `szName` of `library` into `pfn`. On failure writes "<szPlugin>, bind
    // <name> failed" to the debug channel and returns false.
    template <typename Function>
    static bool Bind(const char* szPlugin, const platform::DynamicLibrary& library, const char* szName,
                     Function& pfn) {
        if (library.bind(szName, pfn)) return true;
        platform::debugOutput(std::string(szPlugin) + ", bind " + szName + " failed\n");
        return false;
    }
};
