// The common start of the control-message tests: the controller with no session and the log
// at level 1, with a mark so a test reads only the lines its own steps wrote.
#pragma once

#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/LogReader.h"

#include <gtest/gtest.h>

#include <string>

class MessagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CManager::GetInstance();
        Clear();
        CLog* log = CLog::GetInstance();
        log->SetLevel(1);
        CLog::Print(log, 1, "---- %s", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        mark = testsupport::logMark();
    }
    void TearDown() override {
        Clear();
        CManager::ReleaseInstance();
    }

    // Back to a controller with no session: values cleared, control socket closed.
    void Clear() {
        access.CtrlSocket().Close();
        access.Connect() = 0;
        access.PlayType() = 0;
        access.SessionId()[0] = access.ConfID()[0] = access.FileName()[0] = access.LocalAddr()[0] = '\0';
        access.UniType() = 1;
        access.StreamInfo() = StreamRecord{};
        access.LocalPort()[0] = access.LocalPort()[1] = 0;
        access.ServerPort()[0] = access.ServerPort()[1] = 0;
        access.AudioSampleRate() = 0;
        access.TotalTime() = 0;
    }
    void SetText(char* pField, std::size_t nSize, const char* pText) { std::snprintf(pField, nSize, "%s", pText); }
    void SetSessionId(const char* p) { SetText(access.SessionId(), sizeof(access.SessionId()), p); }
    void SetConfID(const char* p) { SetText(access.ConfID(), sizeof(access.ConfID()), p); }

    // What the log gained since the test began or since the last skipLog.
    std::string logText() const { return testsupport::logTextSince(mark); }
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }
    void skipLog() { mark = testsupport::logMark(); }

    CManager* manager = nullptr;
    CManagerTestAccess access{CManager::GetInstance()};
    testsupport::LogMark mark;
};
