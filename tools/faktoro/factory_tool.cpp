/*
 * Drives the factory session. RegisterResetSink hooks a frame callback that acknowledges each
 * reset announcement and pulses moduleFound_. RunFactoryLoop waits on moduleFound_ or terminate_,
 * handles each module, then pauses. HandleNewModule beeps, asks the reset address for its type,
 * finds the model row, sends the set-address request on a second connection, and runs that row's
 * procedure with the shared ToolContext.
 */
#include "tools/faktoro/factory_tool.h"

#include <csignal>
#include <cstring>
#include <string>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "tools/faktoro/model_table.h"

namespace faktoro {
namespace {

// Five beeps one second apart give the operator about five seconds to release the button.
constexpr int kModuleReleaseBeeps = 5;
constexpr int64_t kBeepPauseMs = 1000;
constexpr int64_t kAfterModuleMs = 1000;

}  // namespace

void PrintBanner(IConsole& console, const char* productGroup, const std::string& version) {
    // Thirty-five dashes above and below the banner.
    const std::string rule(35, '-');
    Printf(console, "%s\n%s Faktoro command line tool\nVersion %s\n%s\n\n", rule.c_str(),
           productGroup, version.c_str(), rule.c_str());
}

void CFactoryTool::OnResetAddressEvent(void* context, const uint8_t*, uint8_t* reply) {
    // The reply is filled with kRecordAck before the loop is woken. The context is the this stored
    // in RegisterResetSink.
    std::memcpy(reply, kRecordAck.data(), kRecordAck.size());
    static_cast<CFactoryTool*>(context)->moduleFound_.Pulse();
}

void CFactoryTool::OnCtrlC(int signal) {
    if (signal == SIGINT) terminate_.Pulse();
}

bool CFactoryTool::RegisterResetSink() {
    // The context must be set before Register, because the callback casts it back to CFactoryTool.
    resetLink_.context = this;
    if (!resetLink_.Register("", OnResetAddressEvent, ADDRESS_RESET_ANNOUNCE, MAP_KEEP_ALLOCATION))
        return false;
    resetLink_.StartKeepAlive();
    return true;
}

void CFactoryTool::RunFactoryLoop() {
    if (!RegisterResetSink()) {
        Printf(tool_.console, "Starting faktoro......Error\n");
        return;
    }
    for (;;) {
        Printf(tool_.console,
               "\nStarting faktoro......OK\nPress and hold the reset button on module\n"
               "Press CTRL^C at any time to exit\n");
        // Index 0 is moduleFound_ and 1 is terminate_; any other result just prints the prompt
        // again.
        const int which = platform::WaitAny({&moduleFound_, &terminate_});
        if (which == 0) {
            try {
                HandleNewModule();
            } catch (const CEndOfInput&) {
                // Any other exception is printed and the loop waits for the next module.
                break;  // nobody left to answer a prompt: as Ctrl-C
            } catch (const std::exception& e) {
                // The tool keeps no log: the operator at the console is told.
                Printf(tool_.console, "Module not finished: %s\n", e.what());
            }
            tool_.timing.Pause(kAfterModuleMs);
        } else if (which == 1) {
            break;
        }
    }
    Printf(tool_.console, "Terminating....OK\n");
    UnregisterResetSink();
}

void CFactoryTool::HandleNewModule() {
    Printf(tool_.console, "\nNew module found, release the reset button\n");
    for (int i = 0; i < kModuleReleaseBeeps; ++i) {
        tool_.console.Beep();
        tool_.timing.Pause(kBeepPauseMs);
    }
    ComPtr<IEngineLink> engine = tool_.connect();
    if (!engine) {
        Printf(tool_.console, "Could not connect to the server\n");
        return;
    }
    uint8_t frame[kRequest12Length];
    BuildRequest12(frame, ADDRESS_RESET, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    uint8_t reply[kReplyBufferSize] = {};
    uint8_t replyLength = 0;
    // The frame's own length byte gives the send length. A failed call or an empty reply both
    // count as not responding.
    if (FAILED(engine->Transact(frame[BusFrame::kLength], frame, &replyLength, reply)) ||
        replyLength == 0) {
        Printf(tool_.console, "Module on reset address is NOT responding\n");
        return;
    }
    const std::string name = TypeNameOfReply(reply);
    const ModelRow* row = FindModel(name);
    if (!row) {
        Printf(tool_.console, "Module %s is NOT supported\n", PrintableName(name).c_str());
        return;
    }
    // The procedure finds out by itself whether the module took its new address.
    if (ComPtr<IEngineLink> own = tool_.connect())
        SendSetAddress(own.Get(), row->defaultAddress, ADDRESS_RESET);
    row->procedure(tool_, row->typeName, row->defaultAddress);
}

}  // namespace faktoro
