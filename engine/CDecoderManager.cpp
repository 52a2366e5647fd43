// Plug-in discovery and choice.
#include "engine/CDecoderManager.h"

#include "engine/EngineTrace.h"
#include "platform/system/DirectorySearch.h"
#include "platform/system/ProgramFolder.h"

#include <cstdlib>

// Builds the registry by scanning the plug-in folder, opening each matching file and binding its
// required functions and the optional flush. Slot i of m_Libraries and m_Bindings belong to the
// same plug-in. A file that fails leaves m_nCount unchanged, so the next file reuses its slot.
// Choose walks the slots from the highest index down, so the last plug-in loaded that accepts a
// type wins.
CDecoderManager::CDecoderManager() {
    EngineTrace("%d\n", m_nCount);
    const std::string strFolder = PluginFolder();
    // The directory's own order, unsorted: of two plug-ins taking one type, the later wins.
    for (const platform::DirectoryEntry& entry : platform::findEntries(strFolder, "Fenwa_*.so")) {
        // No more than MAX_PLUGINS (256) plug-ins are registered; files after that are ignored.
        if (m_nCount >= MAX_PLUGINS) break;
        if (entry.isDirectory) continue;
        platform::DynamicLibrary& library = m_Libraries[m_nCount];
        if (!library.open(strFolder + "/" + entry.name)) continue;
        PluginBinding& binding = m_Bindings[m_nCount];
        if (!library.bind(FENWA_EXPORT_IS_RIGHT_MEDIA_TYPE, binding.pIsRightMediaType) ||
            !library.bind(FENWA_EXPORT_MEDIA_INIT, binding.pMediaInit) ||
            !library.bind(FENWA_EXPORT_RELEASE_DECODER, binding.pReleaseDecoder) ||
            !library.bind(FENWA_EXPORT_START_DECODE, binding.pStartDecode)) {
            // The slot is emptied so a partly bound plug-in leaves no pointers behind for the next
            // file that reuses it.
            library.close();
            binding = PluginBinding{};
            continue;
        }
        // Optional: a plug-in without it keeps its last pictures at the end of a stream.
        library.bind(FENWA_EXPORT_FLUSH_DECODE, binding.pFlushDecode);
        EngineTrace("%s\n%d\n", entry.name.c_str(), m_nCount);
        ++m_nCount;
    }
    EngineTrace("#####exit CDecoderManager()\n");
}

CDecoderManager::~CDecoderManager() = default;

int CDecoderManager::Choose(uint32_t nType, PluginBinding& pBinding) const {
    // Only slots below m_nCount hold fully bound plug-ins, so pIsRightMediaType is never null
    // here.
    for (int i = m_nCount - 1; i >= 0; --i) {
        if (m_Bindings[i].pIsRightMediaType(nType) != 0) {
            pBinding = m_Bindings[i];
            return 1;
        }
    }
    return 0;
}

std::string CDecoderManager::PluginFolder() {
    const char* pszFolder = std::getenv("OMBRIX_PLUGIN_DIR");
    // An empty variable counts as unset.
    if (pszFolder && *pszFolder) return pszFolder;
    return platform::programFolder();
}
