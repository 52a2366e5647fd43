// The socket wrapper over POSIX sockets. Interrupted calls are repeated; a receive timeout
// (EAGAIN or EWOULDBLOCK after SO_RCVTIMEO) is the timeout case.
#include "player/session/CSyncSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// EAGAIN and EWOULDBLOCK are what a send or receive returns once a socket time limit runs out, and
// ETIMEDOUT is counted with them; every other error number, 0 included, is treated as a failure.
bool IsTimeout(int nError) { return nError == EAGAIN || nError == EWOULDBLOCK || nError == ETIMEDOUT; }

}  // namespace

void CSyncSocket::Create(int nType) {
    // SOCK_CLOEXEC keeps the handle from passing into programs started by exec; on failure socket
    // gives -1, which is stored, so IsOpen reports false.
    m_hSocket = socket(AF_INET, nType | SOCK_CLOEXEC, 0);
    if (m_hSocket < 0) throw CSyncSocketException(SOCKET_OP_CREATE);
}

void CSyncSocket::Bind(const SockAddr& addr) {
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&addr.m_Addr), sizeof(addr.m_Addr)) != 0)
        throw CSyncSocketException(SOCKET_OP_BIND);
}

void CSyncSocket::Connect(const SockAddr& addr) {
    int nResult;
    do {
        // A connect interrupted by a signal is tried again until it either succeeds or fails with
        // another error.
        nResult = connect(m_hSocket, reinterpret_cast<const sockaddr*>(&addr.m_Addr), sizeof(addr.m_Addr));
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0) throw CSyncSocketException(SOCKET_OP_CONNECT);
}

void CSyncSocket::ConnectWithTimeout(const SockAddr& addr, int nTimeoutMs) {
    // The old flags are kept so that blocking mode can be put back after the attempt, whatever its
    // outcome.
    const int nFlags = fcntl(m_hSocket, F_GETFL, 0);
    if (nFlags < 0 || fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) != 0)
        throw CSyncSocketException(SOCKET_OP_CONNECT);
    int nError = 0;
    if (connect(m_hSocket, reinterpret_cast<const sockaddr*>(&addr.m_Addr), sizeof(addr.m_Addr)) != 0) {
        nError = errno;
        // EINPROGRESS means the handshake goes on in the background, and an interrupted
        // nonblocking connect keeps going as well, so both cases wait for the socket to become
        // writable.
        if (nError == EINPROGRESS || nError == EINTR) {
            pollfd waiter{m_hSocket, POLLOUT, 0};
            int nReady;
            do {
                // An interrupted poll starts again with the full nTimeoutMs, so signals can make
                // the total wait longer than the limit.
                nReady = poll(&waiter, 1, nTimeoutMs);
            } while (nReady < 0 && errno == EINTR);
            // No ready descriptor means the limit passed without an answer.
            if (nReady == 0) {
                nError = ETIMEDOUT;
            } else if (nReady < 0) {
                nError = errno;
            } else {
                // Writability only says the attempt has ended; SO_ERROR gives its result, 0 on
                // success or a code such as ECONNREFUSED.
                socklen_t nLength = sizeof(nError);
                if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0) nError = errno;
            }
        }
    }
    // The flags are restored before any throw, so later Send and Receive calls block as usual.
    fcntl(m_hSocket, F_SETFL, nFlags);
    if (nError != 0) throw CSyncSocketException(SOCKET_OP_CONNECT, nError);
}

void CSyncSocket::SetRecvTimeout(int nMilliseconds) {
    // The milliseconds are split into seconds and microseconds, so 2500 ms becomes {2, 500000}.
    timeval limit{nMilliseconds / 1000, (nMilliseconds % 1000) * 1000};
    if (setsockopt(m_hSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0)
        throw CSyncSocketException(SOCKET_OP_SELECT_TIMEOUT);
}

// Any error that is not a timeout always raises with the caller's operation code; a timeout raises
// Timeout only when the socket's flag is set, and otherwise becomes a return of 0.
int CSyncSocket::OnTransferFailure(int nFailOpCode, int bThrowOnTimeout, int nError) {
    if (!IsTimeout(nError)) throw CSyncSocketException(nFailOpCode, nError);
    if (bThrowOnTimeout) throw CSyncSocketException(SOCKET_OP_TIMEOUT, ETIMEDOUT);
    return 0;
}

int CSyncSocket::Send(const void* pBuf, int iLen) {
    ssize_t nSent;
    do {
        // A negative length is sent as 0; MSG_NOSIGNAL makes a closed peer give EPIPE rather than
        // a SIGPIPE that would end the process.
        nSent = send(m_hSocket, pBuf, iLen < 0 ? 0 : iLen, MSG_NOSIGNAL);
    } while (nSent < 0 && errno == EINTR);
    if (nSent < 0) return OnTransferFailure(SOCKET_OP_SEND, m_bThrowOnSendTimeout, errno);
    return static_cast<int>(nSent);
}

int CSyncSocket::SendTo(const void* pBuf, int iLen, const SockAddr& addr) {
    ssize_t nSent;
    do {
        nSent = sendto(m_hSocket, pBuf, iLen < 0 ? 0 : iLen, MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&addr.m_Addr), sizeof(addr.m_Addr));
    } while (nSent < 0 && errno == EINTR);
    if (nSent < 0) return OnTransferFailure(SOCKET_OP_SEND, m_bThrowOnSendTimeout, errno);
    return static_cast<int>(nSent);
}

int CSyncSocket::Receive(void* pBuf, int iLen) {
    ssize_t nReceived;
    do {
        nReceived = recv(m_hSocket, pBuf, iLen < 0 ? 0 : iLen, 0);
    } while (nReceived < 0 && errno == EINTR);
    // Only a positive count is data, so both a zero return and an error go on to the failure
    // handling.
    if (nReceived > 0) return static_cast<int>(nReceived);
    // 0 is a connection the peer closed (error number 0); anything else carries errno.
    return OnTransferFailure(SOCKET_OP_RECEIVE, m_bThrowOnRecvTimeout, nReceived == 0 ? 0 : errno);
}

int CSyncSocket::ReceiveFrom(void* pBuf, int iLen, SockAddr& from) {
    socklen_t nFromLength = sizeof(from.m_Addr);
    ssize_t nReceived;
    do {
        // MSG_TRUNC makes recvfrom on Linux return the datagram's full length even when it exceeds
        // the buffer, which the size check below relies on.
        nReceived = recvfrom(m_hSocket, pBuf, iLen < 0 ? 0 : iLen, MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from.m_Addr), &nFromLength);
    } while (nReceived < 0 && errno == EINTR);
    if (nReceived < 0) return OnTransferFailure(SOCKET_OP_RECEIVE, m_bThrowOnRecvTimeout, errno);
    // For example, a 1500-byte datagram read into 1024 bytes returns 1500 and raises, with only
    // the first 1024 bytes in pBuf.
    if (nReceived > iLen) throw CSyncSocketException(SOCKET_OP_RECEIVE, EMSGSIZE);
    return static_cast<int>(nReceived);
}

void CSyncSocket::Shutdown() {
    // Only shutdown is called here, so the handle number stays valid and cannot be reused while
    // blocked threads return from their calls.
    if (m_hSocket >= 0) shutdown(m_hSocket, SHUT_RDWR);
}

void CSyncSocket::Close() {
    if (m_hSocket >= 0) close(m_hSocket);
    // The handle is reset in every case, so a second Close does nothing and IsOpen reports false.
    m_hSocket = -1;
}
