// Finding a window of another process by its title, and handing it a block of bytes. A window
// that wants to be found listens (TitleListener) on an abstract Unix socket named after its
// title, the user id and the X display, so instances of one user on one display meet and
// nobody else's do; finding the window is connecting to that socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/socket.h>

struct sockaddr_un;

namespace platform {

// The largest block one copy-data hand-off carries.
inline constexpr std::size_t kMaxCopyDataSize = 65536;

// The abstract socket name (without its leading NUL) for `title`: "<title>.<uid>.<display>",
// with "nodisplay" when DISPLAY is unset or empty; cut to fit a socket address.
std::string titleSocketName(std::string_view title);

// Fills `address` with the abstract address of titleSocketName(title); returns its length.
socklen_t titleSocketAddress(std::string_view title, sockaddr_un& address);

// True when a window with this title listens for this user on this display. A socket held by
// a process of another user id counts as no window.
bool findWindowByTitle(std::string_view title);

enum class CopyDataResult {
    NoWindow,    // nobody listens under the title (or someone of another user id does)
    Handled,     // the receiving window procedure has returned
    TimedOut,    // sent, but not handled within the limit; the receiver may still handle it
    Unanswered,  // sent, but the receiver closed the connection without handling it (closing)
    Failed,      // not sent: too large, or the receiver closed the connection before it
};

// Sends the block to the window with this title and waits at most `limit` for its procedure
// to have handled it. Blocks larger than kMaxCopyDataSize are Failed without being sent.
CopyDataResult sendCopyData(std::string_view title, std::uintptr_t dwData,
                            std::span<const std::byte> data, std::chrono::milliseconds limit);

}  // namespace platform
