// The debug channel: CORVISTO_DEBUG is read once, at the first use.
#include "platform/system/DebugChannel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// A null stream means the channel is silent; the constructor sets it once and nothing changes it
// afterwards.
struct Channel {
    std::mutex mutex;
    FILE* stream = nullptr;

    Channel() {
        const char* target = std::getenv("CORVISTO_DEBUG");
        // Unset, empty or "0" stays silent. Any value other than "stderr" or "1" is opened as a
        // file for appending, and if that open fails the channel stays silent.
        if (!target || !*target || std::strcmp(target, "0") == 0) return;
        if (std::strcmp(target, "stderr") == 0 || std::strcmp(target, "1") == 0)
            stream = stderr;
        else
            stream = std::fopen(target, "ab");
    }
};

Channel& channel() {
    // A function-local static is built once, at the first call, with thread-safe initialisation.
    static Channel instance;
    return instance;
}

}  // namespace

bool debugEnabled() { return channel().stream != nullptr; }

void debugOutput(std::string_view text) {
    Channel& out = channel();
    if (!out.stream || text.empty()) return;
    // The lock keeps concurrent texts from interleaving, and the flush makes each text appear at
    // once.
    std::lock_guard lock(out.mutex);
    std::fwrite(text.data(), 1, text.size(), out.stream);
    std::fflush(out.stream);
}

}  // namespace platform
