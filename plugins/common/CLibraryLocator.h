// Finds and loads a plug-in's decoding library (libavcodec, libavutil, FAAD2) by its soname:
// first the copy in the program folder, then the one the system loader finds.
//
// CORVISTO_DECODER_LIBRARY_DIR, when set, names the only folder searched (no system
// fallback). Tests use it to make a library absent, and later present, without touching
// system files; it is read at every load attempt.
#pragma once

#include "platform/system/DynamicLibrary.h"

class CLibraryLocator {
public:
    static constexpr const char* kFolderVariable = "CORVISTO_DECODER_LIBRARY_DIR";

    // Loads `szSoname` into `library`. On failure writes "<szPlugin>, load <soname> failed:
    // <reason>" to the debug channel and returns false.
    static bool Open(const char* szPlugin, const char* szSoname, platform::DynamicLibrary& library);
};
