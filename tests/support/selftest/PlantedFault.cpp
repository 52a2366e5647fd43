// A program with one fault of the kind the sanitizer build must catch in the real player, chosen
// by its first argument; it then ends with 1, the player's own exit status. "none" only ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Kept reachable from nowhere once main returns: a leak.
char* volatile g_pLeaked = nullptr;

}  // namespace

int main(int argc, char** argv) {
    const char* fault = argc > 1 ? argv[1] : "none";
    if (std::strcmp(fault, "use-after-free") == 0) {
        char* volatile pBlock = static_cast<char*>(std::malloc(16));
        std::free(pBlock);
        std::printf("%d\n", pBlock[3]);
    } else if (std::strcmp(fault, "leak") == 0) {
        g_pLeaked = static_cast<char*>(std::malloc(64));
        g_pLeaked[0] = 1;
        g_pLeaked = nullptr;
    } else if (std::strcmp(fault, "overflow") == 0) {
        volatile int nBig = 0x7FFFFFF0 + argc;
        std::printf("%d\n", nBig + 0x7FFFFFF0);
    }
    return 1;
}
