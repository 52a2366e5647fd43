// Splits a fuzz input into datagrams: each is a 16-bit big-endian length and that many bytes
// (cut short at the end of the input), so one input is a sequence of packets.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename OnPacket>
void ForEachPacket(const std::uint8_t* pData, std::size_t nSize, OnPacket onPacket) {
    while (nSize >= 2) {
        std::size_t nLen = (std::size_t{pData[0]} << 8) | pData[1];
        pData += 2;
        nSize -= 2;
        if (nLen > nSize) nLen = nSize;
        onPacket(pData, nLen);
        pData += nLen;
        nSize -= nLen;
    }
}
