#pragma once
// Loading the system's libraries by name: dlopen(RTLD_NOW | RTLD_LOCAL), bare
// names from the program folder only, "X.dll" found as "X.so" beside it.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A name without a folder (and any relative path) resolves against
// programFolder, never the library search path; '\' reads as '/'. A name
// ending in ".dll" or ".ocx" that does not exist is looked up as ".so".
std::string ResolveInProgramFolder(std::string_view name, std::string_view programFolder);

class DynamicLibrary {
public:
    // path goes through ResolveInProgramFolder(path, ExecutableDir()). On failure
    // returns nullptr and, when error is given, the loader's message.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path,
                                                std::string* error = nullptr);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;
    template <class Fn>
    Fn SymbolAs(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    // The resolved path that was loaded.
    const std::string& Path() const { return path_; }
    // Keeps the library mapped after destruction (code that may still run).
    void Leak() { leak_ = true; }

private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
    bool leak_ = false;
};

}  // namespace platform
