// UlxRun: sends one event to the outside script server (see ulx_run.h).
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "support/log_writer.h"
#include "tools/scriptclient/ulx_run.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    support::LogInitFromIni();
    support::InstallPlatformLogHook();
    support::LogLoaded();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = ulxrun::RunScriptClient(arguments, stdout);
    std::fflush(stdout);
    return code;
}
