// The conventions every model procedure shares: its header, the connect and
// retry prompts, setting lines, memory writes and the done banner, with the
// count of what went wrong on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engineclient/request_frame.h"
#include "tools/faktoro/setting_rows.h"
#include "tools/faktoro/tool_context.h"

namespace faktoro {

class CProcedure {
public:
    CProcedure(ToolContext& tool, std::string_view model, uint16_t address);

    ToolContext& Tool() { return tool_; }
    IConsole& Console() { return tool_.console; }
    const std::string& Model() const { return model_; }
    uint16_t Address() const { return address_; }
    int Errors() const { return errors_; }
    // Something the operator skipped or that failed without stopping the procedure.
    void CountError() { ++errors_; }

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Pause(int64_t ms) const { tool_.timing.Pause(ms); }

    // "\n<model> found, warehouse defult programing and testing\n\n".
    void Header();

    // One connection through the tool's connector, or null.
    ComPtr<IEngineLink> Connect() { return tool_.connect(); }
    // The connect prompt: R (either case) tries again, any other key gives up
    // (null: the procedure ends).
    ComPtr<IEngineLink> ConnectOrEnd();
    // The ZPAD310's variant: C (either case) gives up, any other key tries again.
    ComPtr<IEngineLink> ConnectOrCancel();
    // The port connect prompt: R tries again, any other key skips the port
    // (null, counted).
    ComPtr<IEngineLink> ConnectPort();

    // Prints the prompt and waits for Enter.
    void RetryPrompt(const char* prompt);
    // One key: true when it is the letter, in either case.
    bool KeyIs(char letter);

    // A setting line: the label, the write with command 3 under the code (a
    // 12-byte frame with the 32-bit value), then "OK\n" when a reply came or
    // `failed` (counted). The reply's content is not judged.
    bool SettingLine(IEngineLink* engine, const std::string& label, uint16_t code, uint32_t value,
                     const char* failed = "ERROR\n");
    // The same for a text setting: a 24-byte frame with the text zero-padded to 16.
    bool TextSettingLine(IEngineLink* engine, const std::string& label, uint16_t code,
                         std::string_view text);
    // One row of a setting table as its setting line: under its code, or with
    // a port (1 to 4) under (port << 8) + its index.
    bool SettingRowLine(IEngineLink* engine, const SettingRow& row, int port = 0);
    // The label, the value's low 16 bits written with CModuleSetting at the
    // model's fixed address, "OK\n" or `failed` (counted).
    void ReportSetting(IEngineLink* engine, uint16_t fixedAddress, const std::string& label,
                       uint16_t code, uint32_t value, const char* failed = "ERROR\n");

    // Module memory through the engine; true when all was written.
    bool WriteMemory(IEngineLink* engine, uint32_t memoryAddress, const uint8_t* bytes,
                     size_t count);

    // The figure with the model's line; "done with no errors." becomes
    // "done with %d error(s)." when something was counted.
    void DoneBanner(const char* modelLine);

private:
    bool ExchangeLine(CRequestFrame& frame, const std::string& label, const char* failed);

    ToolContext& tool_;
    std::string model_;
    uint16_t address_;
    int errors_ = 0;
};

// The connect prompt's texts, shared by the procedures.
constexpr char kConnectPrompt[] =
    "\n****An error occured****\nPress <R> to retry or <Enter> to continue.\n\n";
constexpr char kRetryEnterPrompt[] = "\n****An error occured****\nPress enter to retry\n";

}  // namespace faktoro
