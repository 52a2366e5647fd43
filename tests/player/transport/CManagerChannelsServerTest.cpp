// The UDP data channels against the media server simulator: a live session started with the
// controller's own control requests, the hello datagrams the server accepts, the stream
// appearing and going away, real RTP rebuilt (picture size, ADTS frames), and the
// simulator's packet faults refused without stalling the channel.
#include "tests/player/transport/ChannelFixture.h"
#include "tests/support/LogReader.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

class ChannelsWithServerTest : public rtptest::ChannelFixture {
protected:
    // Starts the simulator with `flags`, opens the channels and runs the live control
    // exchange up to the start of the media, with the hello datagrams sent in between.
    void startLive(const std::vector<std::string>& flags) {
        testsupport::ClipSpec spec;
        spec.seconds = 4.0;
        spec.audioRate = 24000;
        testsupport::MediaServerConfig config;
        config.liveMedia = testsupport::makeClip(spec);
        config.flags = flags;
        config.webPort = 0;
        server_ = std::make_unique<testsupport::MediaServerProcess>(config);

        std::strcpy(access_->ConfID(), "1024");
        access_->UniType() = 4;
        ASSERT_EQ(manager_->InitUDP(0), 1);
        ASSERT_TRUE(manager_->ConnectServer(server_->address().c_str(), 30002));
        std::strcpy(access_->Addr(), server_->address().c_str());
        ASSERT_TRUE(manager_->LoginServer(1));
        ASSERT_TRUE(manager_->GetConfParam());
        ASSERT_TRUE(manager_->GetLiveServerDataPort());
        EXPECT_EQ(manager_->SendUserData(), 1);
        for (const char* channel : {"audio", "video"})
            EXPECT_TRUE(server_->waitForRequest("hello", {{"channel", channel}, {"session", access_->SessionId()}, {"accepted", "1"}}))
                << channel;
        ASSERT_TRUE(manager_->StartLivePlay(1));
    }

    // The same for an on-demand session of one file.
    void startOnDemand() {
        testsupport::ClipSpec spec;
        spec.seconds = 8.0;
        spec.audioRate = 24000;
        std::filesystem::copy_file(testsupport::makeClip(spec), vodFolder_.file("lesson.mp4"));
        testsupport::MediaServerConfig config;
        config.vodFolder = vodFolder_.path();
        config.webPort = 0;
        server_ = std::make_unique<testsupport::MediaServerProcess>(config);

        access_->PlayType() = 3;
        ASSERT_EQ(manager_->InitUDP(0), 1);
        ASSERT_TRUE(manager_->ConnectServer(server_->address().c_str(), 30003));
        std::strcpy(access_->Addr(), server_->address().c_str());
        ASSERT_TRUE(manager_->LoginServer(3));
        ASSERT_TRUE(manager_->SendVodFile("lesson.mp4"));
        ASSERT_TRUE(manager_->GetServerDataPort());
        EXPECT_EQ(manager_->SendUserData(), 1);
        EXPECT_TRUE(server_->waitForRequest("hello", {{"channel", "video"}, {"accepted", "1"}}));
        ASSERT_TRUE(manager_->StartVodPlay());
    }

    void stopChannels() {
        access_->Stop() = 1;
        manager_->UnInitUDP();
        access_->RecvDataThread().join();
    }

    bool waitForLog(const std::string& text, std::chrono::milliseconds limit) {
        return platform::MessageLoop::instance().dispatchUntil(
            [&] { return testsupport::currentLogText().find(text) != std::string::npos; }, limit);
    }

    testsupport::TempDir vodFolder_;
    std::unique_ptr<testsupport::MediaServerProcess> server_;
};

TEST_F(ChannelsWithServerTest, LiveMediaAppearGoAwayAndAreRebuilt) {
    startLive({});
    ASSERT_TRUE(waitForChanges(1, 15000ms));
    EXPECT_EQ(changes()[0].wParam, 1u);
    EXPECT_EQ(changes()[0].lParam, streamRecord());

    ASSERT_TRUE(manager_->StartLivePlay(0));
    ASSERT_TRUE(waitForChanges(2, 8000ms));
    EXPECT_EQ(changes()[1].wParam, 0u);

    // With the receive thread ended, the assembler is the test's to read: the picture size
    // came from the parameter sets the server aggregates. The frames themselves went on to
    // the engine (the session tests check the pictures and the sound that arrive there).
    stopChannels();
    unsigned int length = 0, width = 0, height = 0, timestamp = 0;
    access_->Assembler()[1].GetVideoFrame(length, width, height, timestamp);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    EXPECT_EQ(access_->RecvError(), 0);
}

TEST_F(ChannelsWithServerTest, PacketFaultsAreRefusedWithoutStallingTheChannel) {
    startLive({"--rtp-drop", "3", "--rtp-reorder", "3", "--rtp-duplicate", "3", "--rtp-garbage", "5", "--seed", "11"});
    ASSERT_TRUE(waitForChanges(1, 15000ms));
    EXPECT_TRUE(waitForLog("The frame is not full,and drop it.", 15000ms));
    // Frames keep completing through the faults: the stream never goes away while they flow.
    EXPECT_FALSE(waitForChanges(2, 3000ms));
    ASSERT_TRUE(manager_->StartLivePlay(0));
    ASSERT_TRUE(waitForChanges(2, 8000ms));
    EXPECT_EQ(changes()[1].wParam, 0u);
    EXPECT_EQ(access_->RecvError(), 0);
}

TEST_F(ChannelsWithServerTest, PausedOnDemandStreamNeverGoesAway) {
    startOnDemand();
    ASSERT_TRUE(waitForChanges(1, 15000ms));
    EXPECT_EQ(changes()[0].wParam, 1u);
    ASSERT_TRUE(manager_->SendVodOper(2, 0));
    ASSERT_TRUE(server_->waitForRequest("media", {{"state", "paused"}}));
    // Two waits of the receive loop and more: a live stream would have gone away by now.
    EXPECT_FALSE(waitForChanges(2, 5000ms));
    EXPECT_EQ(access_->RecvError(), 0);
}

}  // namespace
