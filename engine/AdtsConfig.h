// The two-byte MPEG-4 AudioSpecificConfig that a decoder needs, built from the fixed header
// of an ADTS frame.
#pragma once

#include <cstdint>

// Fills pConfig from the ADTS header at pData. Returns false, leaving both bytes 0, when the
// frame is too short or does not start with the ADTS syncword.
bool AdtsToAudioSpecificConfig(const uint8_t* pData, int iLen, uint8_t pConfig[2]);
