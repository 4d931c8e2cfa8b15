/*
 * Finds the running program's path through /proc/self/exe and a module's path through the link map
 * from dladdr1, and resolves paths with realpath. The name helpers only edit strings and never
 * touch the file system.
 */
#include "platform/fs/paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace platform {

std::string ExecutablePath() {
    std::string buf(256, '\0');
    for (;;) {
        // readlink neither terminates nor reports truncation, so a result that fills the buffer is
        // retried with double the size.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableDir() {
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    // Without a slash the folder is the current one, still ending in '/'.
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

std::string ModulePathOf(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The program itself has an empty name in the link map.
    if (!map || !map->l_name || map->l_name[0] == '\0') return ExecutablePath();
    std::string real = RealPath(map->l_name);
    return real.empty() ? std::string(map->l_name) : real;
}

std::string RealPath(const std::string& path) {
    // Given no buffer, realpath allocates the result with malloc, so free releases it.
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

std::string_view FileNamePart(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    std::string_view name = FileNamePart(path);
    size_t nameStart = path.size() - name.size();
    size_t dot = name.rfind('.');
    // A leading dot names a hidden file, it does not start an extension.
    size_t cut = (dot == std::string_view::npos || dot == 0) ? path.size() : nameStart + dot;
    // Only the last dot counts: ".bashrc" with "txt" gives ".bashrc.txt", and "a/b.tar.gz" with ""
    // gives "a/b.tar".
    std::string out(path.substr(0, cut));
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

std::string FromWindowsPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace platform
