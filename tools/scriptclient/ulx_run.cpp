/*
 * Turns the command line into a ScriptRequest, echoing each argument, connects to the named script
 * server and calls RunEvent once. The exit code only tells whether the server was reached. Whether
 * the event was accepted shows on the console and in the log.
 */
#include "tools/scriptclient/ulx_run.h"

#include "platform/com/com_types.h"
#include "support/log_writer.h"
#include "tools/scriptclient/script_connect.h"

namespace ulxrun {
namespace {

// The script server's answers that the client names.
constexpr platform::HRESULT kTimedOut = platform::MakeHresult(0x80010119u);
constexpr platform::HRESULT kNoGoodSecurityPackages = platform::MakeHresult(0x8001011Au);

// Any answer other than these two is logged as "Unknown error".
const char* OutcomeOf(platform::HRESULT hr) {
    if (hr == kTimedOut) return "Timed out";
    if (hr == kNoGoodSecurityPackages) return "No good security packages";
    return "Unknown error";
}

}  // namespace

ScriptRequest ReadArguments(const std::vector<std::string>& arguments, std::FILE* console) {
    ScriptRequest request;
    std::fprintf(console, "\nNumber of arguments = %zu\n\n", arguments.size());
    support::LogPrintf('i', "Call: Arguments[%zu]", arguments.size());
    int index = 0;
    for (const std::string& argument : arguments) {
        ++index;
        // The rest of the argument is the value: "-mINIFILE" names "INIFILE", and a bare "-m"
        // gives "", this PC.
        if (argument.starts_with("-m")) {
            request.server = argument.substr(2);
            std::fprintf(console, "   Server    [%d] = %s\n", index, request.server.c_str());
            support::LogPrintf('i', "Call: Server   [%d] = %s", index, request.server.c_str());
        } else if (argument.starts_with("-e")) {
            request.event = argument.substr(2);
            std::fprintf(console, "   Event     [%d] = %s\n\n", index, request.event.c_str());
            support::LogPrintf('i', "Call: Event    [%d] = %s", index, request.event.c_str());
        } else {
            // Arguments "a" and "b" make "a\nb\n".
            request.parameters += argument;
            request.parameters += '\n';
            std::fprintf(console, "   Parameter [%d] = %s\n", index, argument.c_str());
            support::LogPrintf('i', "Call: Parameter[%d] = %s", index, argument.c_str());
        }
    }
    return request;
}

int RunScriptClient(const std::vector<std::string>& arguments, std::FILE* console) {
    const ScriptRequest request = ReadArguments(arguments, console);
    platform::ComPtr<platform::IScriptServer> server = ConnectScriptServer(request.server);
    if (!server) {
        std::fputs("\nNo contact with the Script Server!\n\n -> Event cancelled!\n\n", console);
        support::LogPrintf('*', "Connect: No contact with the Script Server -> Event cancelled");
        // Not reached is 0, so the two exit codes tell only this step apart.
        return kExitNotReached;
    }
    std::fputs("\nContact with the Script Server established!\n\n", console);
    std::fflush(console);
    const platform::HRESULT hr =
        server->RunEvent(request.event.c_str(), request.parameters.c_str(), 0);
    if (hr == platform::S_OK) {
        std::fputs(" -> Event accepted!\n\n", console);
        support::LogPrintf('.',
                           "Connect: Contact with the Script Server established -> Event accepted");
    } else {
        std::fputs(" -> Event not accepted!\n\n", console);
        support::LogPrintf(
            '*', "Connect: Contact with the Script Server established -> %s -> Event rejected",
            OutcomeOf(hr));
    }
    // A rejected event still exits with kExitReached.
    return kExitReached;
}

}  // namespace ulxrun
