// The second process of the platform tests:
//   rundir                          prints the runtime folder
//   trylock <name>                  prints 1 when the named mutex could be taken, else 0
//   hold <name>                     takes the named mutex, prints "locked", waits to be killed
//   iniwrite <file> <section> <prefix> <count>   writes <prefix><i>=<i> for i < count
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs/rundir.h"
#include "platform/ini/ini.h"
#include "platform/sync/named_mutex.h"

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "rundir") {
        std::printf("%s\n", platform::RunDir().c_str());
        return 0;
    }
    if (cmd == "trylock" && argc == 3) {
        platform::NamedMutex mutex(argv[2]);
        bool got = mutex.TryLock();
        std::printf("%d\n", got ? 1 : 0);
        if (got) mutex.Unlock();
        return 0;
    }
    if (cmd == "hold" && argc == 3) {
        platform::NamedMutex mutex(argv[2]);
        if (!mutex.Lock(5000)) return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (cmd == "iniwrite" && argc == 6) {
        int count = std::atoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            std::string key = std::string(argv[4]) + std::to_string(i);
            if (!platform::Ini::WriteString(argv[3], key, std::to_string(i), argv[2])) return 3;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: platform_probe rundir | trylock <name> | hold <name> | iniwrite <file> "
                 "<section> <prefix> <count>\n");
    return 1;
}
