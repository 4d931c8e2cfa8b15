// Latergo: waits the number of seconds given on its command line, so that a script can hold
// back the program it starts next.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/delayedstart/delay_args.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(latergo::kUsage, stdout);
        std::fflush(stdout);
        return 0;
    }
    const uint32_t ms = latergo::DelayMs(latergo::ParseSeconds(argv[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
