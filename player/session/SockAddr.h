// An IPv4 socket address in the layout of sockaddr_in.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct SockAddr {
    sockaddr_in m_Addr;

    // Family set, address and port zero.
    SockAddr();
    // From a host-order address and a host-order port.
    SockAddr(std::uint32_t nHostAddr, std::uint16_t nHostPort);
    // From a dotted address text (inet_addr rules: an invalid text gives 255.255.255.255)
    // and a host-order port.
    SockAddr(const char* pDotted, std::uint16_t nHostPort);

    std::uint16_t GetPort() const;
};
