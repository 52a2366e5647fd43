// Loopback addresses for tests that bind fixed ports (the web endpoint's port 80, the control
// ports 30002 and 30003): each call gives an address no other test process uses at once.
#pragma once

#include <string>

namespace testsupport {

// "127.A.B.C", derived from the process id and a counter; never 127.0.0.1.
std::string freshLoopbackAddress();

}  // namespace testsupport
