// Log reading for tests.
#include "tests/support/LogReader.h"

#include "player/shell/CLog.h"
#include "tests/support/TempDir.h"

namespace testsupport {

std::string currentLogText() { return readFile(CLog::GetInstance()->GetCurrentPath()); }

bool logContains(const std::string& line) {
    return currentLogText().find("]  " + line + "\r\n") != std::string::npos;
}

}  // namespace testsupport
