// Faktoro: gives a module held in reset on the bench its factory defaults and
// tests it, through the engine on this PC, until Ctrl-C.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "brand/brand.h"
#include "support/file_version.h"
#include "tools/faktoro/factory_tool.h"

namespace {

// SIGTERM ends the program also inside the procedures' endless retries; the
// terminal gets its mode back first.
void OnTerminate(int signal) {
    faktoro::RestoreTerminalFromSignal();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int main() {
    faktoro::CTerminalConsole console;
    faktoro::PrintBanner(console, BrandGetProductGroupName(), support::GetFileVersionString());

    // Ctrl-C only ever pulses TerminateEvent: blocked in every thread (the
    // engine client's threads inherit the mask) and taken by one that waits
    // for it. SIGUSR1 tells that thread to end.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    ::signal(SIGTERM, OnTerminate);

    faktoro::ToolContext tool{console};
    faktoro::CFactoryTool factory(tool);
    std::thread ctrlC([&] {
        for (;;) {
            int signal = 0;
            if (sigwait(&taken, &signal) != 0 || signal == SIGUSR1) return;
            factory.OnCtrlC(signal);
        }
    });
    factory.RunFactoryLoop();
    pthread_kill(ctrlC.native_handle(), SIGUSR1);
    ctrlC.join();
    return 0;
}
