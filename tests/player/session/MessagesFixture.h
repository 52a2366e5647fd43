// The common start of the control-message tests: the controller with no session, the log at
// level 1 and a tail of it that holds only this test's lines.
#pragma once

#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "tests/player/session/CManagerMessagesTestAccess.h"
#include "tests/support/LogTail.h"

#include <gtest/gtest.h>

#include <memory>

class MessagesFixture : public ::testing::Test {
protected:
    using Access = CManagerMessagesTestAccess;

    void SetUp() override {
        manager = CManager::GetInstance();
        Access::Reset(*manager);
        CLog* log = CLog::GetInstance();
        log->SetLevel(1);
        CLog::Print(log, 1, "---- %s", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tail = std::make_unique<testsupport::LogTail>(log->GetCurrentPath());
    }
    void TearDown() override {
        Access::Reset(*manager);
        CManager::ReleaseInstance();
    }

    CManager* manager = nullptr;
    std::unique_ptr<testsupport::LogTail> tail;
};
