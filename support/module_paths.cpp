#include "support/module_paths.h"

#include <dlfcn.h>

#include "platform/fs/paths.h"

namespace support {
namespace {

// Any address inside this copy identifies the module that linked it; the
// library is built with hidden visibility, so the address is never
// interposed by another module's copy.
const char kModuleAnchor = 0;

}  // namespace

std::string ThisModulePath() {
    return platform::ModulePathOf(&kModuleAnchor);
}

std::string ThisModuleFolder() {
    const std::string path = ThisModulePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

uintptr_t ThisModuleBase() {
    Dl_info info{};
    if (::dladdr(&kModuleAnchor, &info) == 0) return 0;
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

std::string GetModulePathWithExt(std::string_view ext) {
    std::string path = ThisModulePath();
    if (path.empty()) return path;
    return platform::ReplaceExtension(path, ext);
}

std::string GetModuleIniPath() {
    return GetModulePathWithExt("ini");
}

}  // namespace support
