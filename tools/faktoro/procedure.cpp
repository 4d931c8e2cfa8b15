/*
 * Runs a model procedure's shared steps for one module at one bus address. Output goes to the
 * tool's console. Connections come from the tool's connector, with three prompt variants for when
 * a connection fails. Setting writes go either through a request frame sent to the module's own
 * address or through CModuleSetting at an address the caller gives. Each failure that does not
 * stop the procedure adds one to errors_, and DoneBanner reads that count at the end, so it must
 * be called after every counted step.
 */
#include "tools/faktoro/procedure.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "engineclient/request_frame.h"

namespace faktoro {
namespace {

// The face above the banner's first rule and the feet below its second.
constexpr const char* kFace[] = {
    "                     \\\\\\|///\n",
    "                   \\\\  - -  //\n",
    "                    (  @ @  )\n",
};
constexpr const char* kFeet[] = {
    "                  (   )     (   )\n",
    "                   \\ (       ) /\n",
    "                    \\_)     (_/\n",
};
// The phrase DoneBanner looks for in the model's line. A line without it is printed unchanged,
// even when errors were counted.
constexpr char kCleanEnd[] = "done with no errors.";

}  // namespace

CProcedure::CProcedure(ToolContext& tool, std::string_view model, uint16_t address)
    : tool_(tool), model_(model), address_(address) {}

// Forwards the argument list to VPrintf on the console, then closes it with va_end.
void CProcedure::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(Console(), format, args);
    va_end(args);
}

void CProcedure::Header() {
    Print("\n%s found, warehouse defult programing and testing\n\n", model_.c_str());
}

// Reads exactly one key. The unsigned char casts keep tolower defined for bytes above 127, so 'r'
// and 'R' both match 'R'.
bool CProcedure::KeyIs(char letter) {
    const char key = Console().ReadKey();
    return std::tolower(static_cast<unsigned char>(key)) ==
           std::tolower(static_cast<unsigned char>(letter));
}

// Loops until Connect succeeds. After each failure it prints kConnectPrompt and reads one key: R
// retries, and any other key returns null without counting an error.
ComPtr<IEngineLink> CProcedure::ConnectOrEnd() {
    for (;;) {
        if (ComPtr<IEngineLink> engine = Connect()) return engine;
        Print("%s", kConnectPrompt);
        if (!KeyIs('R')) return {};
    }
}

// The reverse of ConnectOrEnd: only C gives up, and giving up is not counted.
ComPtr<IEngineLink> CProcedure::ConnectOrCancel() {
    for (;;) {
        if (ComPtr<IEngineLink> engine = Connect()) return engine;
        Print("\n****An error occured****\nPress <Enter> to retry or <C> to cancel.\n\n");
        if (KeyIs('C')) return {};
    }
}

// Like ConnectOrEnd, except that giving up counts one error, because the caller skips the port and
// carries on.
ComPtr<IEngineLink> CProcedure::ConnectPort() {
    for (;;) {
        if (ComPtr<IEngineLink> engine = Connect()) return engine;
        Print("Could not connect to server, press <R> to retry or <ENTER> to continue.\n\n");
        if (!KeyIs('R')) {
            CountError();
            return {};
        }
    }
}

void CProcedure::RetryPrompt(const char* prompt) {
    Print("%s", prompt);
    WaitForEnter(Console());
}

bool CProcedure::ExchangeLine(CRequestFrame& frame, const std::string& label, const char* failed) {
    Print("%s", label.c_str());
    // An Exchange result of 0 is taken as success. Any other result prints `failed` and counts one
    // error.
    if (frame.Exchange() == 0) {
        Print("OK\n");
        return true;
    }
    Print("%s", failed);
    CountError();
    return false;
}

bool CProcedure::SettingLine(IEngineLink* engine, const std::string& label, uint16_t code,
                             uint32_t value, const char* failed) {
    // Each line builds a new frame around the caller's engine pointer.
    CRequestFrame frame{ComPtr<IEngineLink>(engine)};
    frame.SetCommand(address_, code, CMD_WRITE_SETTING, value);
    return ExchangeLine(frame, label, failed);
}

bool CProcedure::TextSettingLine(IEngineLink* engine, const std::string& label, uint16_t code,
                                 std::string_view text) {
    // The block starts zeroed, so text shorter than kMemoryBlockSize is zero-padded and longer
    // text is cut at the block size.
    uint8_t data[kMemoryBlockSize] = {};
    std::memcpy(data, text.data(), std::min(text.size(), sizeof data));
    CRequestFrame frame{ComPtr<IEngineLink>(engine)};
    frame.Build(address_, code, CMD_WRITE_SETTING, data, sizeof data);
    return ExchangeLine(frame, label, "ERROR\n");
}

bool CProcedure::SettingRowLine(IEngineLink* engine, const SettingRow& row, int port) {
    // With a port the code is (port << 8) + index, so port 2 and index 0x05 give 0x0205. Port 0
    // uses the row's code unchanged.
    const uint16_t code = port > 0 ? PortCode(port, row.code) : row.code;
    if (row.kind == ValueKind::Text)
        return TextSettingLine(engine, RowLabel(row, port), code, RowText(row, port));
    return SettingLine(engine, RowLabel(row, port), code, RowValue(row, port));
}

void CProcedure::ReportSetting(IEngineLink* engine, uint16_t fixedAddress, const std::string& label,
                               uint16_t code, uint32_t value, const char* failed) {
    Print("%s", label.c_str());
    CModuleSetting setting(engine, fixedAddress, code);
    // Writes at fixedAddress, not address_, so the value goes to the address the caller names.
    if (setting.Set(value) == MODULE_OK) {
        Print("OK\n");
    } else {
        Print("%s", failed);
        CountError();
    }
}

bool CProcedure::WriteMemory(IEngineLink* engine, uint32_t memoryAddress, const uint8_t* bytes,
                             size_t count) {
    return WriteModuleMemory(engine, address_, memoryAddress, bytes, count) == MODULE_OK;
}

void CProcedure::DoneBanner(const char* modelLine) {
    std::string line = modelLine;
    // With no errors counted, the line is printed exactly as given.
    if (errors_ > 0) {
        const size_t at = line.find(kCleanEnd);
        if (at != std::string::npos) {
            // 48 bytes hold the counted phrase for any int value.
            char counted[48];
            std::snprintf(counted, sizeof counted, "done with %d error(s).", errors_);
            // Replaces only the phrase's 20 characters and keeps the padding around them. With 3
            // errors the 20-character phrase becomes "done with 3 error(s).", which has 21
            // characters, so the line grows by one.
            line.replace(at, std::strlen(kCleanEnd), counted);
        }
    }
    // The banner is printed in this order: face, upper rule, model line, lower rule, feet.
    for (const char* l : kFace) Print("%s", l);
    Print("-----------------oOOo--(_)--oOOo-----------------\n\n");
    Print("%s", line.c_str());
    Print("\n------------------oooO-----Oooo------------------\n");
    for (const char* l : kFeet) Print("%s", l);
}

}  // namespace faktoro
