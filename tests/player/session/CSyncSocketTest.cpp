// The socket wrapper over real loopback sockets.
#include "player/session/CSyncSocket.h"
#include "platform/system/Thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

// A listening TCP socket on 127.0.0.1 with a free port.
struct Listener {
    CSyncSocket socket;
    std::uint16_t port = 0;

    // The default backlog is 4; the never-answering test passes 0.
    explicit Listener(int backlog = 4) {
        socket.Create(SOCK_STREAM);
        // Port 0 lets the kernel choose a port, which getsockname then reads back, converted from
        // network byte order.
        socket.Bind(SockAddr("127.0.0.1", 0));
        listen(socket.m_hSocket, backlog);
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        getsockname(socket.m_hSocket, reinterpret_cast<sockaddr*>(&bound), &length);
        port = ntohs(bound.sin_port);
    }
    // Closes explicitly, since destroying a CSyncSocket leaves its descriptor open, as the last
    // test shows.
    ~Listener() { socket.Close(); }
    // Returns the raw descriptor, which the caller must close.
    int accept() { return ::accept(socket.m_hSocket, nullptr, nullptr); }
};

template <typename Call>
CSyncSocketException raised(Call call) {
    try {
        call();
    } catch (const CSyncSocketException& e) {
        return e;
    }
    // When nothing was thrown, this records a non-fatal failure and returns an exception with op
    // code -1, so the caller's checks fail instead of reading garbage.
    ADD_FAILURE() << "nothing was raised";
    return CSyncSocketException(-1, 0);
}

TEST(CSyncSocketTest, RefusedConnectRaisesConnectWithItsText) {
    std::uint16_t freePort;
    { Listener probe; freePort = probe.port; }
    CSyncSocket client;
    client.Create(SOCK_STREAM);
    // The unary + turns each capture-less lambda into a plain function pointer, so both have one
    // type inside the initializer list.
    for (auto connect : {+[](CSyncSocket& s, std::uint16_t p) { s.Connect(SockAddr("127.0.0.1", p)); },
                         +[](CSyncSocket& s, std::uint16_t p) { s.ConnectWithTimeout(SockAddr("127.0.0.1", p), 1000); }}) {
        const auto e = raised([&] { connect(client, freePort); });
        EXPECT_EQ(e.m_nOpCode, SOCKET_OP_CONNECT);
        EXPECT_STREQ(e.m_szText, ("Connect Exception : Error number is " + std::to_string(ECONNREFUSED) + "\n").c_str());
        // After a failed connect the socket is closed and created again before the next variant is
        // tried.
        client.Close();
        client.Create(SOCK_STREAM);
    }
    client.Close();
}

TEST(CSyncSocketTest, ConnectToAPeerThatNeverAnswersFailsWithinItsLimit) {
    // A listener with a full backlog drops further handshakes without answering.
    Listener full(0);
    // The fillers' connects may succeed or time out, so their exceptions are swallowed; they only
    // serve to fill the queue.
    std::vector<CSyncSocket> fillers(4);
    for (auto& filler : fillers) {
        filler.Create(SOCK_STREAM);
        try { filler.ConnectWithTimeout(SockAddr("127.0.0.1", full.port), 200); } catch (const CSyncSocketException&) {}
    }
    CSyncSocket client;
    client.Create(SOCK_STREAM);
    const auto e = raised([&] { client.ConnectWithTimeout(SockAddr("127.0.0.1", full.port), 300); });
    EXPECT_EQ(e.m_nOpCode, SOCKET_OP_CONNECT);
    // The error is ETIMEDOUT, not ECONNREFUSED, so the 300 ms limit ended the wait.
    EXPECT_EQ(e.m_nError, ETIMEDOUT);
    client.Close();
    for (auto& filler : fillers) filler.Close();
}

TEST(CSyncSocketTest, ReceiveTimeoutReturnsZeroOrRaisesByTheFlag) {
    Listener server;
    CSyncSocket client;
    client.Create(SOCK_STREAM);
    client.Connect(SockAddr("127.0.0.1", server.port));
    const int peer = server.accept();
    client.SetRecvTimeout(50);
    char buffer[16];
    // With the flag off, a 50 ms receive timeout returns 0 instead of raising.
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), 0);
    client.m_bThrowOnRecvTimeout = 1;
    const auto e = raised([&] { client.Receive(buffer, sizeof(buffer)); });
    EXPECT_EQ(e.m_nOpCode, SOCKET_OP_TIMEOUT);
    EXPECT_STREQ(e.m_szText, ("Timeout Exception : Error number is " + std::to_string(ETIMEDOUT) + "\n").c_str());

    ASSERT_EQ(send(peer, "abc", 3, 0), 3);
    // Receive returns the 3 bytes that arrived, even though the buffer holds 16.
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), 3);
    close(peer);
    // Once the peer has closed, the end of the stream raises SOCKET_OP_RECEIVE, because 0 is
    // already the result of a timeout.
    EXPECT_EQ(raised([&] { client.Receive(buffer, sizeof(buffer)); }).m_nOpCode, SOCKET_OP_RECEIVE);
    client.Close();
}

TEST(CSyncSocketTest, ShutdownWakesAThreadBlockedInAReceive) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        Listener server;
        CSyncSocket socket;
        socket.Create(type);
        if (type == SOCK_STREAM) socket.Connect(SockAddr("127.0.0.1", server.port));
        else socket.Bind(SockAddr("127.0.0.1", 0));
        std::atomic<bool> returned{false};
        platform::Thread receiver([&] {
            char buffer[64];
            SockAddr from;
            try {
                if (type == SOCK_STREAM) socket.Receive(buffer, sizeof(buffer));
                else socket.ReceiveFrom(buffer, sizeof(buffer), from);
            } catch (const CSyncSocketException&) {
            }
            returned = true;
        });
        // Still running after 100 ms shows that the receiver really is blocked.
        EXPECT_FALSE(receiver.joinFor(std::chrono::milliseconds(100)));
        socket.Shutdown();
        EXPECT_TRUE(receiver.joinFor(std::chrono::milliseconds(5000)));
        EXPECT_TRUE(returned);
        socket.Close();
    }
}

TEST(CSyncSocketTest, ADatagramLargerThanTheBufferIsAnErrorNotACutPacket) {
    CSyncSocket receiver, sender;
    receiver.Create(SOCK_DGRAM);
    receiver.Bind(SockAddr("127.0.0.1", 0));
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    getsockname(receiver.m_hSocket, reinterpret_cast<sockaddr*>(&bound), &length);
    sender.Create(SOCK_DGRAM);
    const SockAddr target("127.0.0.1", ntohs(bound.sin_port));
    // The 3001-byte datagram is one byte larger than the 3000-byte buffer below.
    const std::string big(3001, 'x');
    ASSERT_EQ(sender.SendTo(big.data(), static_cast<int>(big.size()), target), 3001);
    ASSERT_EQ(sender.SendTo("ok", 2, target), 2);
    char buffer[3000];
    SockAddr from;
    const auto e = raised([&] { receiver.ReceiveFrom(buffer, sizeof(buffer), from); });
    EXPECT_EQ(e.m_nOpCode, SOCKET_OP_RECEIVE);
    EXPECT_EQ(e.m_nError, EMSGSIZE);
    // The oversized datagram is consumed by the failed receive, so the next call gets the 2-byte
    // one whole.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), from), 2);  // the next one is intact
    receiver.Close();
    sender.Close();
}

TEST(CSyncSocketTest, CloseIsIdempotentAndDestroyingLeavesTheSocketOpen) {
    int handle;
    {
        CSyncSocket socket;
        socket.Create(SOCK_DGRAM);
        handle = socket.m_hSocket;
    }
    // F_GETFD succeeding shows the descriptor is still open after the destructor ran.
    EXPECT_NE(fcntl(handle, F_GETFD), -1);
    CSyncSocket owner;
    owner.m_hSocket = handle;
    // Adopting the handle into another object is how the descriptor gets closed; Close then sets
    // m_hSocket to -1.
    owner.Close();
    EXPECT_EQ(owner.m_hSocket, -1);
    // A second Close on -1 does nothing, but SetRecvTimeout on a closed socket raises
    // SOCKET_OP_SELECT_TIMEOUT.
    owner.Close();
    EXPECT_EQ(raised([&] { owner.SetRecvTimeout(10); }).m_nOpCode, SOCKET_OP_SELECT_TIMEOUT);
}

}  // namespace
