// Dynamic loading over dlopen and dlsym.
#include "platform/system/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

// The exchange leaves the source without a handle, so only one object ever calls dlclose on it.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // The self-check keeps self-assignment from closing the very handle it is about to keep.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

bool DynamicLibrary::open(const std::string& pathOrSoname) {
    // Any library held before is closed first, so one object holds at most one handle.
    close();
    // RTLD_NOW resolves every undefined symbol now, so an unresolvable one fails here, not at a
    // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    handle_ = dlopen(pathOrSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error_ = reason ? reason : "dlopen failed";
        return false;
    }
    // error() describes only the latest open.
    error_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
