// CDecoderManager: the registry of decoder plug-ins. Building one scans the plug-in folder for
// Fenwa_*.so files in directory order, loads each and binds its four functions (and the
// optional flush); choosing asks
// the registered plug-ins from the last down which one takes a media type.
#pragma once

#include "platform/system/DynamicLibrary.h"
#include "plugins/contract/FenwaContract.h"

#include <array>
#include <cstdint>
#include <string>

// The four functions of one plug-in, and its optional flush (null when it has none).
struct PluginBinding {
    FenwaIsRightMediaType pIsRightMediaType = nullptr;
    FenwaMediaInit pMediaInit = nullptr;
    FenwaStartDecode pStartDecode = nullptr;
    FenwaReleaseDecoder pReleaseDecoder = nullptr;
    FenwaFlushDecode pFlushDecode = nullptr;
};

class CDecoderManager {
public:
    static constexpr int MAX_PLUGINS = 256;

    // Runs the discovery.
    CDecoderManager();
    // Unloads every registered plug-in file.
    virtual ~CDecoderManager();
    CDecoderManager(const CDecoderManager&) = delete;
    CDecoderManager& operator=(const CDecoderManager&) = delete;

    // Fills pBinding with the plug-in for nType and returns 1; 0 when none accepts it.
    int Choose(uint32_t nType, PluginBinding& pBinding) const;
    int Count() const { return m_nCount; }

    // The folder searched for plug-ins: $OMBRIX_PLUGIN_DIR when set, else the program folder.
    static std::string PluginFolder();

private:
    std::array<PluginBinding, MAX_PLUGINS> m_Bindings{};
    int m_nCount = 0;
    std::array<platform::DynamicLibrary, MAX_PLUGINS> m_Libraries;
};
