// The factory tool's in-process test bench: the engine's bus port and COM
// server in this process on an accelerated simulated bus with reply windows
// for a loaded machine (ConnectEngine(nullptr) reaches them directly), a scripted console, a connection seam that refuses
// chosen connections, and language files built by the test.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "sim/simulator.h"
#include "tests/engine/link/sim_line.h"
#include "tests/fixtures/test_files.h"
#include "tools/faktoro/tool_context.h"

namespace faktoro_test {

// Keys typed by the test; everything written kept as one transcript (the beep as BEL).
class CScriptedConsole final : public faktoro::IConsole {
public:
    void Write(std::string_view text) override;
    // The next typed key. With the input closed (the default) and no key
    // left, the input has ended; with it open, waits for a key (at most 20 s).
    char ReadKey() override;
    void Beep() override { Write("\a"); }

    void Type(const std::string& keys);
    void KeepInputOpen();
    void CloseInput();
    // Reads that are waiting for a key now.
    int WaitingReads() const;
    bool WaitUntilWaiting(int64_t timeoutMs = 20000) const;
    std::string Output() const;
    // Waits until the transcript holds the text.
    bool WaitForOutput(const std::string& text, int64_t timeoutMs = 20000) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string output_;
    std::deque<char> keys_;
    bool open_ = false;
    int waiting_ = 0;
};

// Counts the connections the tool opens through its connector and refuses
// the chosen ones (1 = the first).
class CConnectionSeam {
public:
    faktoro::EngineConnector Connector();
    void Refuse(std::set<int> which) { refused_ = std::move(which); }
    void RefuseFrom(int first) { refuseFrom_ = first; }
    int Count() const { return count_; }

private:
    std::set<int> refused_;
    int refuseFrom_ = 0;
    int count_ = 0;
};

// A language file (SQLite) with one table per entry: the table's rows of
// (ID, English). Created fresh at the path.
using PromptRows = std::vector<std::pair<std::string, std::string>>;
void WriteLanguageFile(const std::string& path, const std::map<std::string, PromptRows>& tables);

// How often the text holds `what`.
int Occurrences(const std::string& text, const std::string& what);

// Polls the predicate every 5 ms until it holds or the time is up.
bool Eventually(const std::function<bool()>& predicate, int64_t timeoutMs = 10000);

// Pauses a hundredth of the operator's, keypad waits of 10 s.
faktoro::CToolTiming FastTiming(int64_t keypadWaitMs = 10000);

class FaktoroTest : public ::testing::Test {
protected:
    FaktoroTest();
    ~FaktoroTest() override;

    // Opens the bus's PC end and starts the line, the engine's port and its
    // COM server. Add the modules first.
    void StartEngine();
    void StopEngine();
    sim::CSimModule& Module(uint16_t address);
    // The module's requests from the mark on (a count of earlier requests).
    std::vector<sim::HeardRequest> RequestsSince(sim::CSimModule& module, size_t mark) const;

    support_test::TempDir dir;
    sim::CSimulator bus{linktest::LoadTolerantTiming()};
    CScriptedConsole console;
    CConnectionSeam seam;
    faktoro::ToolContext tool{console};

private:
    std::string ini_;
    std::unique_ptr<engine::CComBusPort> port_;
    engine::CModuleTable table_;
    std::unique_ptr<engine::CComServer> server_;
};

// A setting write (command 3 on a setting's code) as the module heard it.
struct SettingWrite {
    uint16_t code;
    std::vector<uint8_t> value;  // 4 bytes of a 12-byte frame, 16 of a 24-byte one
    uint8_t length;
    bool operator==(const SettingWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SettingWrite& w);
// The setting writes among the requests, in order.
std::vector<SettingWrite> SettingWrites(const std::vector<sim::HeardRequest>& requests);
// A 12-byte write of a 32-bit value, and a 24-byte write of a text.
SettingWrite Write12(uint16_t code, uint32_t value);
SettingWrite Write24(uint16_t code, const std::string& text);

// Compares a transcript with a golden file of tests/tools/faktoro/golden/;
// on a difference the transcript is kept beside the tests for a diff.
void ExpectGolden(const std::string& name, const std::string& transcript);

}  // namespace faktoro_test
