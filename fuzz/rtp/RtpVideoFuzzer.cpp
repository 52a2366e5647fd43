// Fuzzes the video side of the frame assembler with sequences of arbitrary RTP datagrams; a
// completed access unit is read through to its end.
#include "fuzz/rtp/PacketSequence.h"
#include "player/shell/CLog.h"
#include "player/transport/CRtpFrameAssembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static CLog* pLog = [] {
        auto* log = new CLog("/tmp/corvisto-fuzz", "rtp_video", 1);
        log->SetLevel(99);  // every refusal is formatted, none is written
        return log;
    }();
    static CRtpFrameAssembler* pAssembler = new CRtpFrameAssembler(pLog);
    pAssembler->Reset();
    volatile unsigned int nSum = 0;
    ForEachPacket(pData, nSize, [&](const std::uint8_t* pPacket, std::size_t nLen) {
        if (pAssembler->ProcessRecvBuf(pPacket, static_cast<int>(nLen), 0) != 1) return;
        unsigned int nFrameLen, nWidth, nHeight, nTimestamp;
        const unsigned char* pFrame = pAssembler->GetVideoFrame(nFrameLen, nWidth, nHeight, nTimestamp);
        if (nFrameLen == 0 || nFrameLen > CRtpFrameAssembler::MAX_FRAME_SIZE) std::abort();
        if (nWidth > CRtpFrameAssembler::MAX_PICTURE_SIDE || nHeight > CRtpFrameAssembler::MAX_PICTURE_SIDE) std::abort();
        nSum = nSum + pFrame[0] + pFrame[nFrameLen - 1];
    });
    return 0;
}
