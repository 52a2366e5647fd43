// A thin synchronous socket wrapper for the control connection and the UDP data channels:
// every failing call raises CSyncSocketException; each socket chooses whether a timeout is
// an error or means that nothing arrived. No buffering, no retries, no locking.
#pragma once

#include "player/session/CSyncSocketException.h"
#include "player/session/SockAddr.h"

class CSyncSocket {
public:
    CSyncSocket() = default;
    // Destroying the object leaves the socket open: its owner closes it.
    ~CSyncSocket() = default;

    // socket(AF_INET, nType, 0); the handle is stored even when invalid. Raises Create.
    void Create(int nType);
    // Raises Bind.
    void Bind(const SockAddr& addr);
    // A blocking connect. Raises Connect.
    void Connect(const SockAddr& addr);
    // A connect that gives up after nTimeoutMs (then raises Connect with ETIMEDOUT), so a
    // host that never answers does not hold the caller for minutes.
    void ConnectWithTimeout(const SockAddr& addr, int nTimeoutMs);
    // SO_RCVTIMEO. Raises Select Timeout.
    void SetRecvTimeout(int nMilliseconds);

    // One send of at most iLen bytes; returns the count sent, or 0 on a timeout when the
    // send-timeout flag is clear. Raises Send, or Timeout when the flag is set.
    int Send(const void* pBuf, int iLen);
    int SendTo(const void* pBuf, int iLen, const SockAddr& addr);
    // One receive; returns the count (> 0), or 0 on a timeout when the receive-timeout flag
    // is clear. A peer that closed the connection raises Receive.
    int Receive(void* pBuf, int iLen);
    // One datagram; returns its length (0 included). A datagram longer than iLen is not cut
    // silently: it raises Receive with EMSGSIZE.
    int ReceiveFrom(void* pBuf, int iLen, SockAddr& from);

    // Wakes every thread blocked on this socket (shutdown of both directions); the socket
    // stays open until Close. Never raises.
    void Shutdown();
    // Closes the socket if it is open; harmless when closed.
    void Close();

    bool IsOpen() const { return m_hSocket >= 0; }

    int m_hSocket = -1;
    int m_bThrowOnSendTimeout = 1;
    int m_bThrowOnRecvTimeout = 0;

private:
    int OnTransferFailure(int nFailOpCode, int bThrowOnTimeout, int nError);
};
