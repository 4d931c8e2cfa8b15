/*
 * Resolves a library name against the program folder, loads it with dlopen and wraps the handle,
 * which the destructor closes unless Leak was called. Open runs the name through
 * ResolveInProgramFolder with ExecutableDir first, and Symbol looks names up in the handle it
 * kept.
 */
#include "platform/dynlib/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/fs/paths.h"
#include "platform/text/ascii.h"

namespace platform {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Example: name "plugins\X.dll" with folder "/opt/app" gives "/opt/app/plugins/X.dll", or
// "/opt/app/plugins/X.so" when that file is absent.
std::string ResolveInProgramFolder(std::string_view name, std::string_view programFolder) {
    std::string path = FromWindowsPath(name);
    if (path.empty()) return path;
    if (path.front() != '/') {
        std::string folder = FromWindowsPath(programFolder);
        if (!folder.empty() && folder.back() != '/') folder += '/';
        path = folder + path;
    }
    if ((EndsWithNoCase(path, ".dll") || EndsWithNoCase(path, ".ocx")) && !Exists(path)) {
        path = path.substr(0, path.size() - 4) + ".so";
    }
    return path;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    std::string resolved = ResolveInProgramFolder(path, ExecutableDir());
    if (resolved.empty()) {
        if (error) *error = "empty library name";
        return nullptr;
    }
    // Clears any earlier loader message so that the dlerror after a failed dlopen reports this
    // one.
    dlerror();
    void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : ("cannot load " + resolved);
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, std::move(resolved)));
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ && !leak_) dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace platform
