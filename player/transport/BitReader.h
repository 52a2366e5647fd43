// Reads the bits of an H.264 parameter set, most significant first, with the Exp-Golomb
// codes; emulation prevention bytes (00 00 03) are skipped. Reads past the end give zeros.
#pragma once

#include <cstdint>

class BitReader {
public:
    BitReader(const unsigned char* pData, unsigned int nLen) : m_pByte(pData), m_pEnd(pData + nLen) {}

    // Up to 64 bits.
    std::uint64_t ReadBits(int nCount) {
        std::uint64_t nValue = 0;
        for (int i = 0; i < nCount; ++i) nValue = (nValue << 1) | ReadBit();
        return nValue;
    }

    // ue(v), counting at most 32 leading zero bits.
    std::uint64_t ReadUe() {
        int nZeros = 0;
        while (nZeros < 32 && ReadBit() == 0) ++nZeros;
        return (std::uint64_t{1} << nZeros) - 1 + ReadBits(nZeros);
    }

    // se(v): code k is (k + 1) / 2 when odd, -(k / 2) when even.
    std::int64_t ReadSe() {
        const std::uint64_t nCode = ReadUe();
        return (nCode & 1) ? static_cast<std::int64_t>((nCode + 1) / 2) : -static_cast<std::int64_t>(nCode / 2);
    }

private:
    unsigned int ReadBit() {
        if (m_pByte >= m_pEnd) return 0;
        const unsigned int nBit = (*m_pByte >> (m_nUnread - 1)) & 1;
        if (--m_nUnread == 0) NextByte();
        return nBit;
    }

    void NextByte() {
        m_nZeros = *m_pByte == 0 ? m_nZeros + 1 : 0;
        ++m_pByte;
        m_nUnread = 8;
        if (m_nZeros >= 2 && m_pByte < m_pEnd && *m_pByte == 0x03) {
            ++m_pByte;
            m_nZeros = 0;
        }
    }

    const unsigned char* m_pByte;
    const unsigned char* m_pEnd;
    int m_nUnread = 8;
    int m_nZeros = 0;
};
