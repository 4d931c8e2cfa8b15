// Takes "Ulx CacheMutex" in the runtime folder of its environment, says "locked" on its
// output and keeps the lock until its input ends.
#include <unistd.h>

#include <cstdio>

#include "platform/sync/named_mutex.h"

int main() {
    platform::NamedMutex mutex("Ulx CacheMutex");
    if (!mutex.Lock()) return 2;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    mutex.Unlock();
    return 0;
}
