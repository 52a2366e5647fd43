// The RTP depacketiser: RTP header, H.264 single NAL unit, aggregation and FU-A packets into
// Annex B access units, AAC access units behind a 4-byte AU header section into ADTS frames.
#include "player/transport/CRtpFrameAssembler.h"

#include "player/shell/CLog.h"
#include "player/transport/BitReader.h"

#include <cstring>

namespace {

constexpr unsigned char kStartCode[4] = {0x00, 0x00, 0x00, 0x01};
constexpr unsigned int kRtpHeaderLen = 12;
constexpr unsigned char kRtcpFirstType = 200;  // sender report
constexpr unsigned char kRtcpLastType = 204;   // application-defined
constexpr unsigned int kAuHeaderSectionLen = 4;
// A sequence number this far ahead of the highest one is taken as a gap of lost packets; one
// this little behind it as a packet that came late; anything else as the sender beginning anew.
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;

enum NalType {
    NAL_SLICE = 1,
    NAL_IDR = 5,
    NAL_SEI = 6,
    NAL_SPS = 7,
    NAL_PPS = 8,
    NAL_STAP_A = 24,
    NAL_STAP_B = 25,
    NAL_FU_A = 28,
};

std::uint16_t ReadBe16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t ReadBe32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Skips one scaling list of the sequence parameter set (delta rule of H.264 7.3.2.1.1.1).
void SkipScalingList(BitReader& reader, int nSize) {
    std::int64_t nLastScale = 8;
    std::int64_t nNextScale = 8;
    for (int j = 0; j < nSize; ++j) {
        if (nNextScale != 0) {
            const std::int64_t nDelta = reader.ReadSe();
            nNextScale = ((nLastScale + nDelta) % 256 + 256) % 256;
        }
        if (nNextScale != 0) nLastScale = nNextScale;
    }
}

}  // namespace

CRtpFrameAssembler::CRtpFrameAssembler(CLog* pLog)
    : m_pLog(pLog ? pLog : CLog::GetInstance()),
      // Not zero-filled: a frame is always written before it is read, and an untouched
      // buffer costs no resident memory until a live stream fills it (local and on-demand
      // play never do).
      m_pVideoFrame(new unsigned char[MAX_FRAME_SIZE]),
      // An audio frame is one ADTS frame, which ProcessAudio bounds by MAX_ADTS_FRAME_SIZE.
      m_pAudioFrame(new unsigned char[MAX_ADTS_FRAME_SIZE]) {}

CRtpFrameAssembler::~CRtpFrameAssembler() = default;

void CRtpFrameAssembler::Reset() {
    m_nVideoFrameLen = 0;
    m_nAudioFrameLen = 0;
    m_nPrevTimestamp = 0;
    m_bAwaitFirst = true;
    m_nFrameSeq = 0;
    m_nFrameTimestamp = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_bFrameOpen = false;
    m_nOpenTimestamp = 0;
    m_bSeqKnown = false;
    m_nHighestSeq = 0;
    m_nPackets = 0;
    m_nLost = 0;
    m_nBroken = 0;
    m_nBytes = 0;
}

RtpCounts CRtpFrameAssembler::GetCounts() const {
    RtpCounts counts;
    counts.nPackets = m_nPackets.load();
    counts.nLost = m_nLost.load();
    counts.nBroken = m_nBroken.load();
    counts.nBytes = m_nBytes.load();
    return counts;
}

void CRtpFrameAssembler::CountPacket(std::uint16_t nSeq, unsigned int nLen) {
    m_nPackets.fetch_add(1);
    m_nBytes.fetch_add(nLen);
    if (!m_bSeqKnown) {
        m_bSeqKnown = true;
        m_nHighestSeq = nSeq;
        return;
    }
    const std::uint16_t nAhead = static_cast<std::uint16_t>(nSeq - m_nHighestSeq);
    if (nAhead == 0) return;  // a copy of the highest one
    if (nAhead < kMaxDropout) {
        m_nLost.fetch_add(nAhead - 1u);
        m_nHighestSeq = nSeq;
    } else if (static_cast<std::uint16_t>(m_nHighestSeq - nSeq) < kMaxMisorder) {
        // Counted as lost when a later one came: it was not lost after all.
        if (m_nLost.load() > 0) m_nLost.fetch_sub(1);
    } else {
        m_nHighestSeq = nSeq;
    }
}

const unsigned char* CRtpFrameAssembler::GetVideoFrame(unsigned int& nLen, unsigned int& nWidth,
                                                       unsigned int& nHeight, unsigned int& nTimestamp) {
    nLen = m_nVideoFrameLen;
    nWidth = m_nWidth;
    nHeight = m_nHeight;
    nTimestamp = m_nFrameTimestamp;
    m_nVideoFrameLen = 0;
    return m_pVideoFrame.get();
}

const unsigned char* CRtpFrameAssembler::GetAudioFrame(unsigned int& nLen) {
    nLen = m_nAudioFrameLen;
    m_nAudioFrameLen = 0;
    return m_pAudioFrame.get();
}

int CRtpFrameAssembler::ProcessRecvBuf(const unsigned char* pBuf, int iLen, int iType) {
    if (!pBuf || iLen < 1 || (iType != 0 && iType != 1)) {
        CLog::Print(m_pLog, 1, "ProcessRecvBuf function param is error. pBuf(%ld) iLen(%d) iType(%d)\n",
                    reinterpret_cast<long>(pBuf), iLen, iType);
        return 0;
    }
    if ((pBuf[0] >> 6) != 2) return 0;
    // RTCP that a sender sends to its RTP port + 1 arrives on the other media port: its packet
    // type (200 to 204) sits where RTP keeps the marker and payload type. Set aside, unlogged.
    if (iLen >= 2 && pBuf[1] >= kRtcpFirstType && pBuf[1] <= kRtcpLastType) return 0;

    const unsigned int nLen = static_cast<unsigned int>(iLen);
    const unsigned int nHeaderLen = kRtpHeaderLen + 4 * (pBuf[0] & 0x0F);
    // A packet too short for its own header carries no payload: the same refusal as an
    // empty payload, before any header field is read.
    if (nLen < kRtpHeaderLen) {
        if (iType == 0) CLog::Print(m_pLog, 1, "Nalu header is NULL or the rtp len is too short, drop it");
        return 0;
    }
    const std::uint16_t nSeq = ReadBe16(pBuf + 2);
    const std::uint32_t nTimestamp = ReadBe32(pBuf + 4);
    const bool bMarker = (pBuf[1] & 0x80) != 0;
    CountPacket(nSeq, nLen);
    m_nFrameTimestamp = nTimestamp;

    if (iType == 1) {
        if (nLen < nHeaderLen + kAuHeaderSectionLen) return 0;
        return ProcessAudio(pBuf + nHeaderLen + kAuHeaderSectionLen, nLen - nHeaderLen - kAuHeaderSectionLen);
    }
    if (nHeaderLen + 1 >= nLen) {
        CLog::Print(m_pLog, 1, "Nalu header is NULL or the rtp len is too short, drop it");
        return 0;
    }
    return ProcessVideo(pBuf + nHeaderLen, nLen - nHeaderLen, nSeq, nTimestamp, bMarker);
}

int CRtpFrameAssembler::ProcessAudio(const unsigned char* pPayload, unsigned int nPayloadLen) {
    if (nPayloadLen < 1) return 0;
    if (nPayloadLen + 7 > MAX_ADTS_FRAME_SIZE) {
        LogOverflow(MAX_ADTS_FRAME_SIZE, nPayloadLen + 7);
        return 0;
    }
    BuildAdtsFrame(pPayload, nPayloadLen, AdtsRateIndex(m_nAudioRate / 2), m_pAudioFrame.get());
    m_nAudioFrameLen = nPayloadLen + 7;
    return 1;
}

int CRtpFrameAssembler::ProcessVideo(const unsigned char* pPayload, unsigned int nPayloadLen,
                                     std::uint16_t nSeq, std::uint32_t nTimestamp, bool bMarker) {
    const int nType = pPayload[0] & 0x1F;
    // A packet of the picture being built: same timestamp while an access unit is open. The
    // parameter sets, SEI and slices of one picture may come in separate packets (one
    // packetiser sends SEI, SPS and PPS as single NAL units, slices of a multi-slice picture
    // arrive as fragments or single units), and none of them may restart the picture.
    const bool bContinues = m_bFrameOpen && nTimestamp == m_nOpenTimestamp;
    // The first packet after a reset starts a frame whatever its timestamp: on demand the first
    // frame's timestamp is the file position 0, the same as the forgotten previous one.
    const bool bNewTimestamp = (m_bAwaitFirst || nTimestamp != m_nPrevTimestamp) && !bContinues;
    m_bAwaitFirst = false;
    unsigned int nUnitLen = 0;
    int nPosition;

    switch (nType) {
    case NAL_SLICE:
    case NAL_IDR:
    case NAL_SEI:
        if (!AppendUnit(pPayload, nPayloadLen, nUnitLen)) return 0;
        if (bNewTimestamp) {
            nPosition = bMarker ? FRAG_WHOLE : FRAG_FIRST;
            m_nPrevTimestamp = nTimestamp;
        } else {
            nPosition = bMarker ? FRAG_LAST : FRAG_MIDDLE;
        }
        break;
    case NAL_SPS:
        if (!AppendUnit(pPayload, nPayloadLen, nUnitLen)) return 0;
        if (bNewTimestamp && !bMarker) nPosition = FRAG_FIRST;
        else if (bContinues && !bMarker) nPosition = FRAG_MIDDLE;
        else nPosition = FRAG_WHOLE;
        m_nPrevTimestamp = nTimestamp;
        break;
    case NAL_PPS:
        if (!AppendUnit(pPayload, nPayloadLen, nUnitLen)) return 0;
        nPosition = bMarker ? FRAG_WHOLE : FRAG_MIDDLE;
        if (bMarker) m_nPrevTimestamp = nTimestamp;
        break;
    case NAL_STAP_A:
    case NAL_STAP_B: {
        // Units of a 16-bit size and their bytes; the walk ends at the first unit that is
        // empty or runs past the packet.
        unsigned int nOffset = 1;
        while (nOffset + 2 <= nPayloadLen) {
            const unsigned int nSize = ReadBe16(pPayload + nOffset);
            if (nSize == 0 || nOffset + 2 + nSize > nPayloadLen) break;
            const unsigned char* pUnit = pPayload + nOffset + 2;
            if (!AppendUnit(pUnit, nSize, nUnitLen)) return 0;
            if ((pUnit[0] & 0x1F) == NAL_SPS) LearnSize(pUnit, nSize);
            nOffset += 2 + nSize;
        }
        if (bNewTimestamp) {
            nPosition = bMarker ? FRAG_WHOLE : FRAG_FIRST;
            m_nPrevTimestamp = nTimestamp;
        } else {
            nPosition = bMarker ? FRAG_LAST : FRAG_MIDDLE;
        }
        break;
    }
    case NAL_FU_A: {
        if (nPayloadLen < 3) return 0;
        const unsigned char nFuHeader = pPayload[1];
        const int nFragType = nFuHeader & 0x1F;
        const bool bStart = (nFuHeader & 0x80) != 0;
        const bool bEnd = (nFuHeader & 0x40) != 0;
        if (nFragType == NAL_SPS || nFragType == NAL_PPS) {
            if (!AppendUnit(pPayload, nPayloadLen, nUnitLen)) return 0;
            nPosition = nFragType == NAL_SPS ? FRAG_FIRST : FRAG_MIDDLE;
            break;
        }
        if (bStart) {
            const unsigned char nNalHeader = static_cast<unsigned char>((pPayload[0] & 0xE0) | nFragType);
            if (!AppendUnit(&nNalHeader, 1, nUnitLen)) return 0;
            // The fragment data follow the rebuilt header without a start code of their own.
            if (nUnitLen + (nPayloadLen - 2) > UNIT_BUFFER_SIZE) {
                LogOverflow(UNIT_BUFFER_SIZE, nUnitLen + (nPayloadLen - 2));
                return 0;
            }
            std::memcpy(m_UnitBuf + nUnitLen, pPayload + 2, nPayloadLen - 2);
            nUnitLen += nPayloadLen - 2;
            // An IDR slice continues the parameter sets of its access unit; any other slice
            // continues the picture whose earlier slices are being built.
            nPosition = (nFragType == NAL_IDR || bContinues) ? FRAG_MIDDLE : FRAG_FIRST;
        } else {
            if (nPayloadLen - 2 > UNIT_BUFFER_SIZE) {
                LogOverflow(UNIT_BUFFER_SIZE, nPayloadLen - 2);
                return 0;
            }
            std::memcpy(m_UnitBuf, pPayload + 2, nPayloadLen - 2);
            nUnitLen = nPayloadLen - 2;
            // The end of one slice ends the picture only with the marker: the next slice of a
            // multi-slice picture follows.
            nPosition = (bEnd && bMarker) ? FRAG_LAST : FRAG_MIDDLE;
        }
        break;
    }
    default:
        CLog::Print(m_pLog, 1, "the nalu type(%d), can not process.\n", nType);
        return 0;
    }

    const int nResult = MakeFrame(m_UnitBuf, nUnitLen, nPosition, nSeq);
    if (nType == NAL_SPS) LearnSize(m_UnitBuf, nUnitLen);
    return nResult;
}

bool CRtpFrameAssembler::AppendUnit(const unsigned char* pData, unsigned int nLen, unsigned int& nUnitLen) {
    if (nUnitLen + sizeof(kStartCode) + nLen > UNIT_BUFFER_SIZE) {
        LogOverflow(UNIT_BUFFER_SIZE, nUnitLen + sizeof(kStartCode) + nLen);
        return false;
    }
    std::memcpy(m_UnitBuf + nUnitLen, kStartCode, sizeof(kStartCode));
    std::memcpy(m_UnitBuf + nUnitLen + sizeof(kStartCode), pData, nLen);
    nUnitLen += sizeof(kStartCode) + nLen;
    return true;
}

int CRtpFrameAssembler::MakeFrame(const unsigned char* pUnit, unsigned int nUnitLen, int nPosition,
                                  std::uint16_t nSeq) {
    if (nUnitLen < 1) return 0;
    unsigned char* pFrame = m_pVideoFrame.get();

    if (nPosition == FRAG_WHOLE || nPosition == FRAG_FIRST) {
        if (nUnitLen > MAX_FRAME_SIZE) {
            LogOverflow(MAX_FRAME_SIZE, nUnitLen);
            return 0;
        }
        std::memcpy(pFrame, pUnit, nUnitLen);
        m_nVideoFrameLen = nUnitLen;
        if (nPosition == FRAG_WHOLE) {
            m_bFrameOpen = false;
            return 1;
        }
        m_nFrameSeq = nSeq;
        m_bFrameOpen = true;
        m_nOpenTimestamp = m_nFrameTimestamp;
        return 0;
    }

    if (std::uint64_t{m_nVideoFrameLen} + nUnitLen > MAX_FRAME_SIZE) {
        LogOverflow(MAX_FRAME_SIZE, m_nVideoFrameLen + nUnitLen);
        return 0;
    }
    if (static_cast<std::uint16_t>(nSeq - m_nFrameSeq) != 1) {
        CLog::Print(m_pLog, 1, "The frame is not full,and drop it. old seg no = %d, new seg no = %d.\n",
                    m_nFrameSeq, nSeq);
        m_nVideoFrameLen = 0;
        m_bFrameOpen = false;
        m_nBroken.fetch_add(1);
        return 0;
    }
    std::memcpy(pFrame + m_nVideoFrameLen, pUnit, nUnitLen);
    m_nVideoFrameLen += nUnitLen;
    if (nPosition == FRAG_MIDDLE) {
        m_nFrameSeq = nSeq;
        m_bFrameOpen = true;
        m_nOpenTimestamp = m_nFrameTimestamp;
        return 0;
    }
    m_bFrameOpen = false;
    return 1;
}

void CRtpFrameAssembler::LogOverflow(unsigned int nLimit, unsigned int nLen) {
    CLog::Print(m_pLog, 1, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", nLimit, nLen);
}

// Every parameter set counts: the picture size may change within a session (another source,
// another layout), and the frames after it carry the new size.
void CRtpFrameAssembler::LearnSize(const unsigned char* pSps, unsigned int nLen) {
    unsigned int nWidth = 0, nHeight = 0;
    if (ParseSpsSize(pSps, nLen, nWidth, nHeight)) {
        m_nWidth = nWidth;
        m_nHeight = nHeight;
    }
}

bool CRtpFrameAssembler::ParseSpsSize(const unsigned char* pData, unsigned int nLen, unsigned int& nWidth,
                                      unsigned int& nHeight) {
    if (!pData) return false;
    if (nLen >= 4 && std::memcmp(pData, kStartCode, sizeof(kStartCode)) == 0) {
        pData += 4;
        nLen -= 4;
    } else if (nLen < 2 || ReadBe16(pData) < 4) {
        return false;
    }
    if (nLen < 1 || (pData[0] & 0x0F) != NAL_SPS) return false;

    BitReader reader(pData + 1, nLen - 1);
    const std::uint64_t nProfile = reader.ReadBits(8);
    reader.ReadBits(3);  // constraint_set0..2 flags
    reader.ReadBits(5);
    reader.ReadBits(8);  // level_idc
    reader.ReadUe();     // seq_parameter_set_id
    if (nProfile == 100 || nProfile == 110 || nProfile == 122 || nProfile == 144) {
        if (reader.ReadUe() == 3) reader.ReadBits(1);  // separate_colour_plane_flag
        reader.ReadUe();                               // bit_depth_luma_minus8
        reader.ReadUe();                               // bit_depth_chroma_minus8
        reader.ReadBits(1);                            // qpprime_y_zero_transform_bypass_flag
        if (reader.ReadBits(1)) {
            for (int i = 0; i < 8; ++i) {
                if (reader.ReadBits(1)) SkipScalingList(reader, i < 6 ? 16 : 64);
            }
        }
    }
    reader.ReadUe();  // log2_max_frame_num_minus4
    const std::uint64_t nPocType = reader.ReadUe();
    if (nPocType == 0) {
        reader.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (nPocType == 1) {
        reader.ReadBits(1);  // delta_pic_order_always_zero_flag
        reader.ReadSe();     // offset_for_non_ref_pic
        reader.ReadSe();     // offset_for_top_to_bottom_field
        std::uint64_t nCycle = reader.ReadUe();
        if (nCycle > 256) nCycle = 256;
        for (std::uint64_t i = 0; i < nCycle; ++i) reader.ReadSe();
    } else if (nPocType > 2) {
        return false;
    }
    reader.ReadUe();     // max_num_ref_frames
    reader.ReadBits(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t nWidthMbs = reader.ReadUe() + 1;
    const std::uint64_t nHeightMapUnits = reader.ReadUe() + 1;
    // A parameter set from the network may claim any size: only what the engine can present
    // is taken.
    if (nWidthMbs * 16 > MAX_PICTURE_SIDE || nHeightMapUnits * 16 > MAX_PICTURE_SIDE) return false;
    nWidth = static_cast<unsigned int>(nWidthMbs * 16);
    nHeight = static_cast<unsigned int>(nHeightMapUnits * 16);
    return true;
}

int CRtpFrameAssembler::AdtsRateIndex(int nRate) {
    switch (nRate) {
    case 96000: return 0;
    case 88200: return 1;
    case 64000: return 2;
    case 48000: return 3;
    case 32000: return 5;
    case 24000: return 6;
    case 22050: return 7;
    case 16000: return 8;
    case 12000: return 9;
    case 11025: return 10;
    case 8000: return 11;
    default: return 4;
    }
}

void CRtpFrameAssembler::BuildAdtsFrame(const unsigned char* pData, unsigned int nLen, int nRateIndex,
                                        unsigned char* pOut) {
    const unsigned int nFrameLen = nLen + 7;
    pOut[0] = 0xFF;
    pOut[1] = 0xF1;
    pOut[2] = static_cast<unsigned char>(0x40 | ((nRateIndex & 0x0F) << 2));
    pOut[3] = static_cast<unsigned char>(0x80 | ((nFrameLen >> 11) & 3));
    pOut[4] = static_cast<unsigned char>((nFrameLen >> 3) & 0xFF);
    pOut[5] = static_cast<unsigned char>(((nFrameLen & 7) << 5) | 0x01);
    // Buffer fullness 0x63 and one raw data block: each packet carries exactly one AAC frame.
    pOut[6] = 0x8C;
    std::memcpy(pOut + 7, pData, nLen);
}
