// A network namespace of the test process's own, with only a loopback interface: tests that
// bind fixed ports on every address (the UDP data channels' 10000 and 20000) then never meet
// the ports of other test processes.
#pragma once

#include <string>

namespace testsupport {

// Moves the calling thread (and the threads and processes it starts later) into a new
// network namespace and brings its loopback interface up. "" when it did; otherwise what
// failed and how to get the right, for the test to fail with (a test never skips for it).
std::string enterPrivateNetwork();

}  // namespace testsupport
