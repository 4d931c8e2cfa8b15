// A program that runs the monitor's start-up as Vistra2 does and says how it
// ended: "RUN <records>" (then it holds what it took until its input closes)
// or "END".
//
//   monitor_start_probe PROGRAM_FOLDER SYSTEM_INI [switches and file...]
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "monitor/monitor_app.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: monitor_start_probe FOLDER INI [ARGS...]\n");
        return 2;
    }
    monitor::MonitorApp app(std::vector<std::string>(argv + 3, argv + argc), argv[1], argv[2]);
    if (!app.InitInstance()) {
        std::printf("END\n");
        return 0;
    }
    std::printf("RUN %zu\n", app.LayoutRecords().size());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
