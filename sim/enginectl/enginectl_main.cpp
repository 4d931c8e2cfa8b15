// enginectl: see kUsage in enginectl.cpp and sim/README.md.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "platform/com/class_registry.h"
#include "sim/enginectl/enginectl.h"

int main(int argc, char** argv) {
    // The stop signals are taken by sigwait in `map`; blocked before any
    // thread starts so that every thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Everything after the program name is parsed. A command that does not parse exits with status
    // 2 and prints the usage text on stderr, which keeps it apart from an engine failure (status
    // 1).
    const enginectl::ParseResult parsed = enginectl::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        std::cerr << "enginectl: " << parsed.error << "\n" << enginectl::kUsage;
        return 2;
    }
    const enginectl::Command& command = *parsed.command;
    if (command.verb == enginectl::Verb::Help) {
        std::cout << enginectl::kUsage;
        return 0;
    }
    // Stays 1 unless RunMap or RunQuery runs.
    int status = 1;
    {
        // The block ends this engine reference before the RPC flush below.
        ComPtr<IEngineLink> engine = ConnectEngine(command.server.c_str());
        if (!engine) {
            std::cerr << "enginectl: " << enginectl::NoEngineText(command, BrandGetINIFileName())
                      << "\n";
            return 1;
        }
        if (command.verb == enginectl::Verb::Map) {
            // SIGTERM and SIGINT are blocked in every thread, so they stay pending instead of
            // ending the process. sigwait takes one of them, and RunMap can then unmap before
            // returning.
            status = enginectl::RunMap(command, *engine.Get(), std::cout, std::cerr, [&stop] {
                int sig = 0;
                sigwait(&stop, &sig);
            });
        } else {
            status = enginectl::RunQuery(command, *engine.Get(), std::cout, std::cerr);
        }
    }
    std::cout.flush();
    // Runs after the engine reference is released and the output is flushed.
    platform::FlushRpc();
    return status;
}
