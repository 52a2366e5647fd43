// The fixture of the session controller tests: the controller in a network namespace of the
// test's own (the UDP channels bind the fixed ports 10000 and 20000), the engine with the real
// plug-ins drawing under a private Xvfb and playing sound through SDL's disk driver, and what
// the controller posts received by a message-only window.
#pragma once

#include "platform/messaging/MessageLoop.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/LogReader.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/PostRecorder.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest {

using namespace std::chrono_literals;

using testsupport::Posted;

// The live clip every test server loops: small, AAC at a rate FAAD2 doubles (see DESIGN.md).
inline testsupport::ClipSpec LiveClipSpec() {
    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    spec.seconds = 2.0;
    return spec;
}

// The line of /proc/self/net that describes the socket of inode `inode` ("udp: ..."), if any.
inline std::string DescribeSocket(const std::string& inode) {
    for (const char* table : {"tcp", "tcp6", "udp", "udp6", "unix"}) {
        std::ifstream in(std::string("/proc/self/net/") + table);
        for (std::string line; std::getline(in, line);)
            if (line.find(" " + inode + " ") != std::string::npos || line.ends_with(" " + inode))
                return std::string(table) + ": " + line;
    }
    return "";
}

// The open descriptors of this process, each as "number -> what it refers to". Left out: the
// debug channel's file (the player and each plug-in open it once, at their first debug line,
// and keep it for the process; whether a plug-in had a line yet depends on how far a session
// got before it was released) and unix-domain sockets (display and library connections
// outside the sessions; once, under load, one stayed after a live round for over two seconds,
// cause not found yet). The sessions' own sockets are inet ones.
inline std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> descriptors;
    std::error_code error;
    const std::string& debugFile = testsupport::DebugCapture::instance().path();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == debugFile) continue;
        if (target.rfind("socket:[", 0) == 0 &&
            DescribeSocket(target.substr(8, target.size() - 9)).rfind("unix:", 0) == 0)
            continue;
        descriptors.push_back(entry.path().filename().string() + " -> " + target);
    }
    return descriptors;
}

inline int OpenDescriptorCount() { return static_cast<int>(OpenDescriptors().size()); }

// The open descriptors one to a line, sockets with their protocol and addresses, for a
// failure's message.
inline std::string DescribeOpenDescriptors() {
    std::string text;
    for (const auto& descriptor : OpenDescriptors()) {
        text += "\n  " + descriptor;
        const auto at = descriptor.find("socket:[");
        if (at != std::string::npos)
            text += "  " + DescribeSocket(descriptor.substr(at + 8, descriptor.size() - at - 9));
    }
    return text;
}

class SessionFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DebugCapture::instance();
        s_networkFailure = testsupport::enterPrivateNetwork();
        if (!s_networkFailure.empty()) return;
        s_pX = std::make_unique<testsupport::XvfbServer>();
        s_pX->exportDisplay();
        s_pDir = std::make_unique<testsupport::TempDir>();
        const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
        setenv("OMBRIX_PLUGIN_DIR", pProgramDir ? pProgramDir : "", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", s_pDir->file("sound.raw").c_str(), 1);
    }
    static void TearDownTestSuite() {
        s_pX.reset();
        s_pDir.reset();
    }

    void SetUp() override {
        ASSERT_EQ(s_networkFailure, "");
        CLog* pLog = CLog::GetInstance();
        pLog->SetLevel(1);
        CLog::Print(pLog, 1, "---- %s", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        mark = testsupport::logMark();
        posts = std::make_unique<testsupport::PostRecorder>();
        manager = CManager::GetInstance();
        manager->SetMainWnd(posts->handle());
        access = std::make_unique<CManagerTestAccess>(manager);
    }
    void TearDown() override {
        if (!manager) return;
        manager->Release();
        posts.reset();
        access.reset();
        CManager::ReleaseInstance();
    }

    // What was posted with this message number, after dispatching what waits.
    std::vector<Posted> Messages(unsigned int nMessage) { return posts->of(nMessage); }
    bool WaitForMessage(unsigned int nMessage, std::chrono::milliseconds limit, std::size_t nCount = 1) {
        return posts->waitFor(nMessage, limit, nCount);
    }

    std::string LogText() const { return testsupport::logTextSince(mark); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    // A server on an address of its own, without a web endpoint.
    static std::unique_ptr<testsupport::MediaServerProcess> Server(std::vector<std::string> flags = {},
                                                                   bool bLiveMedia = false,
                                                                   const std::string& vodFolder = "") {
        testsupport::MediaServerConfig config;
        config.webPort = 0;
        config.flags = std::move(flags);
        if (bLiveMedia) config.liveMedia = testsupport::makeClip(LiveClipSpec());
        config.vodFolder = vodFolder;
        return std::make_unique<testsupport::MediaServerProcess>(config);
    }

    static inline std::string s_networkFailure;
    static inline std::unique_ptr<testsupport::XvfbServer> s_pX;
    static inline std::unique_ptr<testsupport::TempDir> s_pDir;

    std::unique_ptr<testsupport::PostRecorder> posts;
    CManager* manager = nullptr;
    std::unique_ptr<CManagerTestAccess> access;
    testsupport::LogMark mark;
};

}  // namespace sessiontest
