// The frames of the control connection over real loopback TCP: what SendMsg puts on the wire,
// what RecvMsg takes off it (split frames, trailers, oversized lengths, a lost peer), and
// sends from two threads that never interleave.
#include "platform/system/Thread.h"
#include "tests/player/session/ControlPeer.h"
#include "tests/player/session/MessagesFixture.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Each test starts with the manager connected over loopback to a listening ControlPeer whose side
// has accepted, so SendMsg and RecvMsg run on a real socket pair whose far end the test writes,
// reads or drops by hand.
class CManagerFramingTest : public MessagesFixture {
protected:
    void SetUp() override {
        MessagesFixture::SetUp();
        // ASSERT in SetUp stops the test before its body runs if the connect or accept fails, so
        // no test body works on a half-open connection.
        ASSERT_TRUE(manager->ConnectServer("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.accept());
    }

    // Receives one frame into a buffer first filled with 'X', so a missing terminator shows.
    // `dropped` tells whether a failure read a frame off whole, leaving the connection in step.
    bool receive(std::string& body) {
        std::memset(buffer, 'X', sizeof(buffer));
        const bool ok = manager->RecvMsg(buffer, sizeof(buffer), &dropped);
        body = ok ? std::string(buffer) : std::string();
        return ok;
    }

    ControlPeer peer;
    // Sized as the manager's own message buffer: the cases below expect a 1023-byte body to fit
    // with its terminator and a 1024-byte body to be refused.
    char buffer[CManager::MSG_BUF_LEN];
    bool dropped = false;
};

TEST_F(CManagerFramingTest, ConnectStoresTheLocalAddressAndTheState) {
    EXPECT_STREQ(access.LocalAddr(), "127.0.0.1");
    EXPECT_EQ(access.Connect(), 1);
    EXPECT_TRUE(logged("Exit CManager::ConnectServer Func"));
}

TEST_F(CManagerFramingTest, ARefusedConnectLeavesTheStateAtZero) {
    // The probe listens only inside the block, so once it is destroyed its port is one nothing
    // accepts on and the connect is refused.
    std::uint16_t closedPort;
    {
        ControlPeer probe;
        closedPort = probe.port();
    }
    Clear();
    EXPECT_FALSE(manager->ConnectServer("127.0.0.1", closedPort));
    EXPECT_EQ(access.Connect(), 0);
    EXPECT_TRUE(logged("ConnectServer Error, Err Code is 4, Err Text is Connect Exception"));
}

TEST_F(CManagerFramingTest, SendPutsTheHeadThenTheBody) {
    // Twenty bytes in all, which is the 0x14 leading the expected head.
    const std::string body = "<ReqMsg>\xe4\xbd\xa0</ReqMsg>";
    ASSERT_TRUE(manager->SendMsg(body.c_str(), static_cast<int>(body.size())));
    // The body length and a trailer length of 0, both little-endian, then the body alone.
    EXPECT_EQ(peer.readRaw(8 + body.size()), std::string("\x14\0\0\0\0\0\0\0", 8) + body);
    // Nothing follows the body, so SendMsg writes no trailer bytes when their length is 0.
    EXPECT_FALSE(peer.anyBytes(100));
    EXPECT_TRUE(logged("Send Data Succeed, Data is " + body));
}

TEST_F(CManagerFramingTest, ReceivesFramesSplitOverManySegmentsAndDropsTrailers) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t piece;
        std::vector<std::string> bodies;
    };
    const std::string full(1023, 'a');
    // Each case gives the bytes the peer writes, the size of its writes and the bodies RecvMsg
    // must hand back in order; the trailer cases show a trailer of up to 1024 bytes is read and
    // thrown away so the next head is found.
    const std::vector<Case> cases = {
        {"one byte at a time", ControlPeer::frame("<a>1</a>", "tr"), 1, {"<a>1</a>"}},
        {"head split across segments", ControlPeer::frame("<b/>") + ControlPeer::frame("<c/>"), 3, {"<b/>", "<c/>"}},
        {"trailer then the next frame", ControlPeer::frame("<d/>", std::string(100, 't')) + ControlPeer::frame("<e/>"),
         0, {"<d/>", "<e/>"}},
        {"largest trailer", ControlPeer::frame("<f/>", std::string(1024, 't')) + ControlPeer::frame("<g/>"), 0,
         {"<f/>", "<g/>"}},
        {"body of exactly 1023 bytes", ControlPeer::frame(full, "x"), 0, {full}},
        {"empty body", ControlPeer::frame("") + ControlPeer::frame("<h/>"), 0, {"", "<h/>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer writes on its own thread so RecvMsg takes the segments as they arrive while the
        // writer is still sending.
        platform::Thread writer([&] { peer.sendRaw(c.bytes, c.piece); });
        for (const std::string& expected : c.bodies) {
            std::string body;
            ASSERT_TRUE(receive(body));
            EXPECT_EQ(body, expected);
            // Because the buffer was filled with 'X', this shows RecvMsg put a terminator right
            // after the body's last byte.
            EXPECT_EQ(buffer[expected.size()], '\0');
        }
        writer.join();
    }
    EXPECT_TRUE(logged("Get Recv Data is <a>1</a>"));
}

TEST_F(CManagerFramingTest, OversizedBodyOrTrailerIsDroppedAndTheNextFrameIsIntact) {
    struct Case {
        const char* name;
        std::string body, trailer;
    };
    const std::vector<Case> cases = {
        {"body of 1024 bytes", std::string(1024, 'b'), ""},
        {"body of 70000 bytes", std::string(70000, 'b'), "tt"},
        {"trailer of 1025 bytes", "<a/>", std::string(1025, 't')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skipLog();
        // The writer runs alongside so a frame of up to 70000 bytes can be drained by RecvMsg
        // while it is still being written.
        platform::Thread writer([&] { peer.sendRaw(ControlPeer::frame(c.body, c.trailer) + ControlPeer::frame("<next/>")); });
        std::string body;
        EXPECT_FALSE(receive(body));
        // Failing with dropped set means the whole frame, trailer included, was read off, so the
        // next receive starts on the following head.
        EXPECT_TRUE(dropped);
        EXPECT_TRUE(logged("RecvMsg Error, Frame Too Long, Body Length is " + std::to_string(c.body.size()) +
                                   ", Trailer Length is " + std::to_string(c.trailer.size())))
            << logText();
        ASSERT_TRUE(receive(body));
        EXPECT_FALSE(dropped);
        EXPECT_EQ(body, "<next/>");
        writer.join();
    }
}

// The head gives a body length of 0x7fffffff; unlike an oversized frame nothing counts as dropped,
// and the second receive fails as well because the connection has ended.
TEST_F(CManagerFramingTest, AnAbsurdLengthEndsTheConnection) {
    // A head announcing gigabytes is no frame of this protocol: the stream is out of step.
    peer.sendRaw(std::string("\xff\xff\xff\x7f\x00\x00\x00\x00<a/>", 12));
    std::string body;
    EXPECT_FALSE(receive(body));
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(receive(body));
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(logged("RecvMsg Error, Err Code is 8"));
}

TEST_F(CManagerFramingTest, ReceiveFailsWhenNotConnectedOrWhenThePeerLeaves) {
    std::string body;
    // Clearing the flag alone makes RecvMsg fail with its own log line while the socket stays
    // open.
    access.Connect() = 0;
    EXPECT_FALSE(receive(body));
    EXPECT_TRUE(logged("RecvMsg Error, bConnect is False"));

    access.Connect() = 1;
    // The head announces a 16-byte body but only three bytes follow before the peer leaves, so the
    // read ends part-way and no frame counts as dropped.
    peer.sendRaw(std::string("\x10\x00\x00\x00\x00\x00\x00\x00<a>", 11));
    peer.disconnect();
    EXPECT_FALSE(receive(body));
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(logged("RecvMsg Error, Err Code is 8, Err Text is Receive Exception"));
    EXPECT_TRUE(logged("Exit CManager::RecvMsg"));
}

TEST_F(CManagerFramingTest, ASilentPeerTimesTheReceiveOutAfterFiveSeconds) {
    std::string body;
    // Nothing is sent, so this test waits out the whole receive timeout.
    EXPECT_FALSE(receive(body));
    EXPECT_TRUE(logged("RecvMsg Error, Err Code is 7, Err Text is Timeout Exception"));
}

TEST_F(CManagerFramingTest, SendOnAClosedConnectionFails) {
    // The socket is closed under the manager while the connected flag stays set, so the failure
    // comes from the send itself.
    access.CtrlSocket().Close();
    EXPECT_FALSE(manager->SendMsg("<a/>", 4));
    EXPECT_TRUE(logged("SendMsg Error, Err Code is 6"));
    EXPECT_TRUE(logged("Exit CManager::SendMsg"));
}

TEST_F(CManagerFramingTest, ConcurrentSendsNeverInterleaveOnTheWire) {
    constexpr int kThreads = 4, kEach = 1000;
    std::set<std::string> expected;
    std::vector<std::string> messages[kThreads];
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            // Different lengths per thread, so a mixed-up head and body cannot pass for a frame.
            std::string text = "<T" + std::to_string(t) + ">" + std::string(20 + t * 50 + i % 40, char('a' + t)) +
                               std::to_string(i) + "</T" + std::to_string(t) + ">";
            messages[t].push_back(text);
            expected.insert(text);
        }
    std::vector<std::string> received;
    platform::Thread reader([&] {
        for (int i = 0; i < kThreads * kEach; ++i) {
            // A frame that fails to arrive within the peer's wait of 2000 is taken as the stream
            // having fallen out of step.
            auto frame = peer.readFrame(2000);
            if (!frame) {
                peer.disconnect();  // out of step: let the senders fail rather than block
                return;
            }
            received.push_back(*frame);
        }
    });
    platform::Thread senders[kThreads];
    for (int t = 0; t < kThreads; ++t)
        senders[t].start([&, t] {
            // SendMsg's result is ignored, so once the reader has disconnected the remaining sends
            // just fail and every sender thread still finishes.
            for (const auto& text : messages[t]) manager->SendMsg(text.c_str(), static_cast<int>(text.size()));
        });
    for (auto& sender : senders) sender.join();
    reader.join();
    ASSERT_EQ(received.size(), std::size_t(kThreads * kEach));
    // Compared as sets since frames from different threads arrive in any order; with the count
    // above this shows every message came through whole.
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), expected);
}

}  // namespace
