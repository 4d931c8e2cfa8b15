/*
 * Maps a module path to the cache file named after it, with links resolved.
 */
#include "tools/cachefile/cache_path.h"

#include "platform/fs/paths.h"

namespace cachefile {

std::string DefaultCachePath(const std::string& modulePath) {
    // An empty module path gives an empty result.
    if (modulePath.empty()) return modulePath;
    const std::string real = platform::RealPath(modulePath);
    return platform::ReplaceExtension(real.empty() ? modulePath : real, "$$$");
}

}  // namespace cachefile
