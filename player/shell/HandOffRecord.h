// The 600-byte record that carries a PlayRequest from a second start to the running instance:
// little-endian, zero-filled, PlayType at 0, Addr at 4, ConfID at 20, FileName at 84,
// UniType at 596.
#pragma once

#include "player/shell/PlayRequest.h"

#include <array>
#include <cstddef>

inline constexpr std::size_t HANDOFF_RECORD_SIZE = 600;
// The copy-data tag the record travels with; the receiver does not check it.
inline constexpr unsigned long HANDOFF_RECORD_TAG = 1;

using HandOffRecord = std::array<unsigned char, HANDOFF_RECORD_SIZE>;

HandOffRecord BuildHandOffRecord(const PlayRequest& request);

// Reads a received record into pRequest, forcing a terminator into the last byte of each text
// field. A block of any other size than 600 bytes is refused and logged; false then, and
// pRequest is unchanged.
bool ParseHandOffRecord(const void* pData, std::size_t nSize, PlayRequest* pRequest);
