// Loading and binding FAAD2.
#include "plugins/aac/CFaadLibrary.h"

#include <mutex>
#include <string>

#include "platform/system/DebugChannel.h"
#include "plugins/common/CLibraryLocator.h"

namespace {

const char* const kPluginName = "Fenwa_aac";

}  // namespace

#define FENWA_BIND(name) CLibraryLocator::Bind(kPluginName, m_faad, #name, name)

const CFaadLibrary* CFaadLibrary::Acquire() {
    static std::mutex s_lock;
    // Kept for the life of the process, like the library it holds.
    static CFaadLibrary* s_pLibrary = new CFaadLibrary;
    std::lock_guard lock(s_lock);
    if (s_pLibrary->m_eState == ELoadState::NotLoaded) s_pLibrary->Load();
    return s_pLibrary->m_eState == ELoadState::Loaded ? s_pLibrary : nullptr;
}

void CFaadLibrary::Load() {
    if (!CLibraryLocator::Open(kPluginName, CORVISTO_FAAD_SONAME, m_faad)) return;
    // All eight must be there, though two are never called; each missing one is named.
    bool bComplete = FENWA_BIND(NeAACDecOpen);
    bComplete &= FENWA_BIND(NeAACDecClose);
    bComplete &= FENWA_BIND(NeAACDecInit2);
    bComplete &= FENWA_BIND(NeAACDecAudioSpecificConfig);
    bComplete &= FENWA_BIND(NeAACDecDecode);
    bComplete &= FENWA_BIND(NeAACDecGetErrorMessage);
    bComplete &= FENWA_BIND(NeAACDecGetCurrentConfiguration);
    bComplete &= FENWA_BIND(NeAACDecSetConfiguration);
    m_eState = bComplete ? ELoadState::Loaded : ELoadState::Failed;
}
