// IPv4 socket addresses.
#include "player/session/SockAddr.h"

#include <arpa/inet.h>

#include <cstring>

SockAddr::SockAddr() {
    // Zeroing clears sin_zero, so bind and connect see only the family, address and port.
    std::memset(&m_Addr, 0, sizeof(m_Addr));
    m_Addr.sin_family = AF_INET;
}

SockAddr::SockAddr(std::uint32_t nHostAddr, std::uint16_t nHostPort) : SockAddr() {
    // Both values are converted to network byte order; port 554 (0x022A) is stored as the bytes
    // 0x02 then 0x2A.
    m_Addr.sin_addr.s_addr = htonl(nHostAddr);
    m_Addr.sin_port = htons(nHostPort);
}

SockAddr::SockAddr(const char* pDotted, std::uint16_t nHostPort) : SockAddr() {
    // A null text is passed as an empty one, so inet_addr is never handed a null pointer.
    m_Addr.sin_addr.s_addr = inet_addr(pDotted ? pDotted : "");
    m_Addr.sin_port = htons(nHostPort);
}

std::uint16_t SockAddr::GetPort() const { return ntohs(m_Addr.sin_port); }
