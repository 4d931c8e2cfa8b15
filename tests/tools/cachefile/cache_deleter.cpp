// Deletes one record from a cache file as another program of the driver layer does:
//   cachefile_deleter <cache file> <log file> <Trid>
// The runtime folder of the cache lock comes from the environment.
#include "support/log_writer.h"
#include "tools/cachefile/cache_module.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    support::SetLogParams(argv[2], 10000, "+c");
    cachefile::SetCachePath(argv[1]);
    cachefile::InitCacheMutex();
    return cachefile::CacheDeleteTrid(argv[3]) == 1 ? 0 : 1;
}
