// A network namespace of the test process's own, with only a loopback interface: tests that
// bind fixed ports on every address (the UDP data channels' 10000 and 20000) then never meet
// the ports of other test processes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Moves the calling thread (and the threads and processes it starts later) into a new
// network namespace and brings its loopback interface up. "" when it did; otherwise what
// failed and how to get the right, for the test to fail with (a test never skips for it).
std::string enterPrivateNetwork();

// The environment of a test program that starts players as processes: the whole program
// enters a network of its own before its first test, so that its servers, X servers and
// players (whose hand-off sockets are abstract, hence per network) meet nothing outside it,
// whatever display numbers or ports they were given. Registered at namespace scope:
//   const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateNetworkEnvironment);
class PrivateNetworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(enterPrivateNetwork(), ""); }
};

}  // namespace testsupport
