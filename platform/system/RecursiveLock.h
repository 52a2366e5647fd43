// The stand-in for a critical section: a lock that the thread holding it may enter again.
#pragma once

#include <mutex>

namespace platform {

using RecursiveLock = std::recursive_mutex;

}  // namespace platform
