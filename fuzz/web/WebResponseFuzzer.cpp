// The web-control response checks on arbitrary text.
#include "player/session/CManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // Copying into a std::string gives the parsers NUL-terminated text, which the raw fuzz bytes
    // are not; an embedded NUL ends the text they see early.
    const std::string szText(reinterpret_cast<const char*>(pData), nSize);
    CManager* pManager = CManager::GetInstance();
    int nMode = -1;
    pManager->AnalysisFarCtrl(szText.c_str());
    pManager->AnalysisMergeModeResponse(szText.c_str(), nMode);
    return 0;
}
