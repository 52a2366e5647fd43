// Fuzzes the picture size reader with arbitrary sequence parameter sets.
#include "player/transport/CRtpFrameAssembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    unsigned int nWidth = 0, nHeight = 0;
    // Aborts only when the parser reports success yet gives a side of zero, a side above
    // MAX_PICTURE_SIDE, or a side that is not a multiple of 16; a refused set passes.
    if (CRtpFrameAssembler::ParseSpsSize(pData, static_cast<unsigned int>(nSize), nWidth, nHeight) &&
        (nWidth == 0 || nHeight == 0 || nWidth > CRtpFrameAssembler::MAX_PICTURE_SIDE ||
         nHeight > CRtpFrameAssembler::MAX_PICTURE_SIDE || nWidth % 16 || nHeight % 16))
        std::abort();
    return 0;
}
