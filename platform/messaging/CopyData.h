// The copy-data message: a block of bytes handed to a window procedure, synchronously, with
// the message number and record layout the window procedures expect.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr unsigned int kCopyDataMessage = 74;

// What the window procedure's lParam points to while it handles kCopyDataMessage. The bytes
// belong to the sender and are valid only during the call.
struct CopyData {
    std::uintptr_t dwData;  // the sender's tag
    std::uint32_t cbData;   // the number of bytes at lpData
    const void* lpData;
};

}  // namespace platform
