// Runs a piece of a test in a forked child, for behaviour that only a process which has not
// loaded a plug-in's decoding library yet can show (first loads, absent libraries).
#pragma once

#include <functional>

namespace plugintest {

// Runs `body` in a child process; true when it ended without a failed assertion. The
// child's failure messages appear in the test's output.
bool runInFreshProcess(const std::function<void()>& body);

}  // namespace plugintest
