// Fuzzes the audio side of the frame assembler: the first four input bytes are the session's
// audio rate value, the rest a sequence of arbitrary RTP datagrams; every ADTS frame built is
// checked against the length its header states.
#include "fuzz/rtp/PacketSequence.h"
#include "player/shell/CLog.h"
#include "player/transport/CRtpFrameAssembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static CLog* pLog = [] {
        auto* log = new CLog("/tmp/corvisto-fuzz", "rtp_audio", 1);
        log->SetLevel(99);
        return log;
    }();
    static CRtpFrameAssembler* pAssembler = new CRtpFrameAssembler(pLog);
    if (nSize < 4) return 0;
    pAssembler->Reset();
    pAssembler->SetAudioRate(static_cast<int>((std::uint32_t{pData[0]} << 24) | (pData[1] << 16) | (pData[2] << 8) | pData[3]));
    ForEachPacket(pData + 4, nSize - 4, [&](const std::uint8_t* pPacket, std::size_t nLen) {
        if (pAssembler->ProcessRecvBuf(pPacket, static_cast<int>(nLen), 1) != 1) return;
        unsigned int nFrameLen;
        const unsigned char* pFrame = pAssembler->GetAudioFrame(nFrameLen);
        const unsigned int nStated = ((pFrame[3] & 3u) << 11) | (pFrame[4] << 3) | (pFrame[5] >> 5);
        if (nFrameLen < 8 || nStated != nFrameLen || pFrame[0] != 0xFF) std::abort();
    });
    return 0;
}
