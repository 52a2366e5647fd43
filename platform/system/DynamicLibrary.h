// A shared object loaded at run time, closed when the owner goes. Always loaded by full
// path or by soname: a bare name passed to dlopen never searches the program folder.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Loads `pathOrSoname`; false (with error() set) when it cannot be loaded.
    bool open(const std::string& pathOrSoname);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // The address of the exported symbol, or nullptr.
    void* symbol(const char* name) const;

    // Binds `name` into a function pointer of the given type; false when absent.
    template <typename Function>
    bool bind(const char* name, Function*& target) const {
        target = reinterpret_cast<Function*>(symbol(name));
        return target != nullptr;
    }

    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
