// Rebuilds H.264 access units (Annex B) and ADTS-framed AAC frames from RTP packets.
#pragma once

class CRtpFrameAssembler {
public:
    CRtpFrameAssembler() = default;
};
