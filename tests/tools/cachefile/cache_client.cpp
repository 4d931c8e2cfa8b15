// Another program of the driver layer working on a cache file:
//   cachefile_client <cache file> <log file> delete <Trid>
//   cachefile_client <cache file> <log file> add <TransNo> [<umask, octal>]
// A log file "-" stands for a driver that keeps no log of its own. The runtime folder of
// the cache lock comes from the environment. Exit status 0 when the call answered 1.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/log_writer.h"
#include "tools/cachefile/cache_module.h"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string log = argv[2];
    const std::string verb = argv[3];
    if (log != "-") support::SetLogParams(log, 10000, "+c");
    cachefile::SetCachePath(argv[1]);
    cachefile::InitCacheMutex();
    if (verb == "delete") return cachefile::CacheDeleteTrid(argv[4]) == 1 ? 0 : 1;
    if (verb != "add") return 2;
    if (argc > 5) ::umask(static_cast<mode_t>(std::strtoul(argv[5], nullptr, 8)));
    return cachefile::CacheAddTransaction(argv[4], "J1", "240131", "120000", "U1", "Smith", "R1",
                                          "T1", "Oil", "P1", "4.50", "5.00", "1", "",
                                          "Dealer refused") == 1
               ? 0
               : 1;
}
