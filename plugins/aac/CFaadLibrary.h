// The eight FAAD2 functions Fenwa_aac binds by name at run time. The library is loaded once
// per process, by the first decoder created, and never unloaded.
#pragma once

#include <neaacdec.h>

#include "platform/system/DynamicLibrary.h"

class CFaadLibrary {
public:
    // The bound library, loading it at the first call; null when it is not usable. Safe when
    // several threads call it at once. A missing library file is tried again at the next
    // call; a library without one of the eight functions fails for good.
    static const CFaadLibrary* Acquire();

    // Named and typed as the library's own functions (its unsigned long is 8 bytes here).
    decltype(&::NeAACDecOpen) NeAACDecOpen = nullptr;
    decltype(&::NeAACDecClose) NeAACDecClose = nullptr;
    decltype(&::NeAACDecInit2) NeAACDecInit2 = nullptr;
    decltype(&::NeAACDecAudioSpecificConfig) NeAACDecAudioSpecificConfig = nullptr;
    decltype(&::NeAACDecDecode) NeAACDecDecode = nullptr;
    decltype(&::NeAACDecGetErrorMessage) NeAACDecGetErrorMessage = nullptr;
    decltype(&::NeAACDecGetCurrentConfiguration) NeAACDecGetCurrentConfiguration = nullptr;
    decltype(&::NeAACDecSetConfiguration) NeAACDecSetConfiguration = nullptr;

private:
    enum class ELoadState { NotLoaded, Loaded, Failed };

    CFaadLibrary() = default;
    void Load();

    ELoadState m_eState = ELoadState::NotLoaded;
    platform::DynamicLibrary m_faad;
};
