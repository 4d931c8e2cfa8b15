// The factory tool's main flow: it waits for a module held in reset to
// announce itself, identifies it, moves it to its family's default address and
// runs its model's procedure, until the operator presses Ctrl-C.
#pragma once

#include <cstdint>

#include "engineclient/engine_service_link.h"
#include "platform/sync/event.h"
#include "tools/faktoro/tool_context.h"

namespace faktoro {

// The banner: a rule, "<product family> Faktoro command line tool", the version, a rule.
void PrintBanner(IConsole& console, const char* productGroup, const std::string& version);

class CFactoryTool {
public:
    explicit CFactoryTool(ToolContext& tool) : tool_(tool) {}
    ~CFactoryTool() { UnregisterResetSink(); }
    CFactoryTool(const CFactoryTool&) = delete;
    CFactoryTool& operator=(const CFactoryTool&) = delete;

    // Maps 0xDFF2 (keeping the bus allocated) to the reset-notification link
    // on this PC's engine and starts its keep-alive.
    bool RegisterResetSink();
    void UnregisterResetSink() { resetLink_.Stop(); }

    // Until Ctrl-C (TerminateEvent) or the end of the operator's input; prints
    // "Starting faktoro......Error" and returns when the link cannot be registered.
    void RunFactoryLoop();
    // Identification, address change and the model's procedure.
    void HandleNewModule();

    // Pulsed by the reset-notification link and by Ctrl-C; a pulse that finds
    // the loop busy is lost.
    platform::Event& ModuleFoundEvent() { return moduleFound_; }
    platform::Event& TerminateEvent() { return terminate_; }
    // The Ctrl-C handler's work: pulses TerminateEvent for SIGINT only.
    void OnCtrlC(int signal);

private:
    // The link's frame callback: acknowledges the announcement, pulses ModuleFoundEvent.
    static void OnResetAddressEvent(void* context, const uint8_t* frame, uint8_t* reply);

    ToolContext& tool_;
    platform::Event moduleFound_{true, false};
    platform::Event terminate_{true, false};
    EngineServiceLink resetLink_;
};

}  // namespace faktoro
