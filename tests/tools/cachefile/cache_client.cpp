// Another program of the driver layer working on a cache file:
//   cachefile_client <cache file> <log file> delete <Trid>
//   cachefile_client <cache file> <log file> add <TransNo> [<umask, octal> [<host log>]]
// A log file "-" stands for a driver that keeps no log of its own. A host log stands for the
// log of the program hosting the driver (the engine's): the platform's lines and the cache
// lines the driver's log does not take go there, each as "<category>-<text>". The runtime
// folder of the cache lock comes from the environment. Exit status 0 when the call answered 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/log/log_hook.h"
#include "support/log_writer.h"
#include "tools/cachefile/cache_module.h"

namespace {

std::string g_hostLog;

void WriteHostLog(char category, const char* text) {
    const std::string line = std::string(1, category) + "-" + text + "\n";
    const int fd = ::open(g_hostLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string log = argv[2];
    const std::string verb = argv[3];
    if (log != "-") support::SetLogParams(log, 10000, "+c");
    if (argc > 6) {
        g_hostLog = argv[6];
        platform::SetLogHook(&WriteHostLog);
    }
    cachefile::SetCachePath(argv[1]);
    if (verb == "delete") {
        cachefile::InitCacheMutex();
        return cachefile::CacheDeleteTrid(argv[4]) == 1 ? 0 : 1;
    }
    if (verb != "add") return 2;
    if (argc > 5) ::umask(static_cast<mode_t>(std::strtoul(argv[5], nullptr, 8)));
    cachefile::InitCacheMutex();
    return cachefile::CacheAddTransaction(argv[4], "J1", "240131", "120000", "U1", "Smith", "R1",
                                          "T1", "Oil", "P1", "4.50", "5.00", "1", "",
                                          "Dealer refused") == 1
               ? 0
               : 1;
}
