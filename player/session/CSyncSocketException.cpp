// The socket wrapper's exception and its operation names.
#include "player/session/CSyncSocketException.h"

#include <cerrno>
#include <cstdio>

namespace {

// The table is indexed by the SOCKET_OP_ codes, so its order must follow the enum from 0 to 12.
const char* const kOperationNames[] = {
    "Create",  "Bind",    "Listen",        "Accept",          "Connect",          "Select Timeout",   "Send",
    "Timeout", "Receive", "Get peer name", "Get socket name", "Get host by name", "Get host by addr",
};

}  // namespace

// errno is read at construction, so this exception must be built right after the failing call,
// before anything else can change errno.
CSyncSocketException::CSyncSocketException(int nOpCode) : CSyncSocketException(nOpCode, errno) {}

CSyncSocketException::CSyncSocketException(int nOpCode, int nError) : m_nOpCode(nOpCode), m_nError(nError) {
    // Codes outside the table print "Unknown" rather than reading past its end; snprintf cuts the
    // text to fit the 200-byte field.
    const bool bKnown = nOpCode >= 0 && nOpCode < static_cast<int>(sizeof(kOperationNames) / sizeof(*kOperationNames));
    std::snprintf(m_szText, sizeof(m_szText), "%s Exception : Error number is %d\n",
                  bKnown ? kOperationNames[nOpCode] : "Unknown", nError);
}
