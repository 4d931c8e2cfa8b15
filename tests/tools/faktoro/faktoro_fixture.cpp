/*
 * Test support for the Faktoro tool. A scripted console collects the tool's output and hands it
 * keys from other threads, with one mutex and one condition variable guarding output, queued keys,
 * the open flag and the count of blocked reads. A connection seam numbers each engine connection
 * attempt and refuses chosen ones. The fixture runs an in-process engine, a COM bus port and a COM
 * server, over the simulated bus: StartEngine must come before the engine is used, and the
 * destructor always stops it. Free helpers build language files, poll conditions, extract and
 * format setting writes, and compare transcripts with golden files.
 */
#include "tests/tools/faktoro/faktoro_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/link/frame_distribution.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/odbc/connection.h"

namespace faktoro_test {
namespace {

// This is the longest a ReadKey waits for a key before it treats the input as ended.
constexpr auto kKeyWait = std::chrono::seconds(20);

}  // namespace

void CScriptedConsole::Write(std::string_view text) {
    std::lock_guard lock(mutex_);
    output_.append(text);
    // All waiters share one condition variable, so every change wakes every waiter: readers
    // waiting for keys as well as tests waiting for output or for a blocked read.
    changed_.notify_all();
}

char CScriptedConsole::ReadKey() {
    std::unique_lock lock(mutex_);
    // Counting the blocked read and notifying lets WaitUntilWaiting see that the tool now wants a
    // key.
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, kKeyWait, [&] { return !keys_.empty() || !open_; });
    --waiting_;
    // The queue is still empty after the wait when input was closed or kKeyWait ran out; the tool
    // then gets CEndOfInput. Keys typed before CloseInput are still handed out, because only an
    // empty queue throws.
    if (keys_.empty()) throw faktoro::CEndOfInput();
    const char key = keys_.front();
    keys_.pop_front();
    return key;
}

void CScriptedConsole::Type(const std::string& keys) {
    std::lock_guard lock(mutex_);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
    changed_.notify_all();
}

void CScriptedConsole::KeepInputOpen() {
    std::lock_guard lock(mutex_);
    open_ = true;
}

void CScriptedConsole::CloseInput() {
    std::lock_guard lock(mutex_);
    open_ = false;
    changed_.notify_all();
}

int CScriptedConsole::WaitingReads() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool CScriptedConsole::WaitUntilWaiting(int64_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return waiting_ > 0; });
}

std::string CScriptedConsole::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

bool CScriptedConsole::WaitForOutput(const std::string& text, int64_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return output_.find(text) != std::string::npos; });
}

faktoro::EngineConnector CConnectionSeam::Connector() {
    return [this] {
        // Attempts are numbered from 1. Attempt n is refused when it is listed in refused_, or
        // when refuseFrom_ is positive and n is at least refuseFrom_. For example, refuseFrom_ = 3
        // refuses attempts 3, 4 and so on with an empty ComPtr.
        const int n = ++count_;
        if (refused_.count(n) || (refuseFrom_ > 0 && n >= refuseFrom_))
            return ComPtr<IEngineLink>();
        return ConnectEngine(nullptr);
    };
}

void WriteLanguageFile(const std::string& path, const std::map<std::string, PromptRows>& tables) {
    // The old file is removed so CREATE TABLE does not meet tables left by an earlier call.
    std::remove(path.c_str());
    platform::odbc::Connection db("DRIVER=SQLite3;Database=" + path);
    for (const auto& [table, rows] : tables) {
        db.Execute("CREATE TABLE " + table + " (ID TEXT, English TEXT)");
        // IDs and texts are bound as parameters, while the table name is spliced into the SQL.
        for (const auto& [id, text] : rows)
            db.Execute("INSERT INTO " + table + " (ID, English) VALUES (?, ?)", {id, text});
    }
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // The search restarts one character past each hit, so overlapping hits count: "aa" occurs 3
    // times in "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool Eventually(const std::function<bool()>& predicate, int64_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        // The predicate is always checked at least once, and once more after the deadline is
        // reached, polling every 5 ms.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

faktoro::CToolTiming FastTiming(int64_t keypadWaitMs) {
    return faktoro::CToolTiming(100, keypadWaitMs);
}

FaktoroTest::FaktoroTest() {
    ::setenv("VANTOR_RUNDIR", dir.File("run").c_str(), 1);
    ini_ = dir.File("Vantoris.ini");
    support_test::WriteFile(ini_, "");
    tool.timing = FastTiming();
    tool.connect = seam.Connector();
    tool.languageFiles = {dir.File("lang.lan")};
}

FaktoroTest::~FaktoroTest() {
    StopEngine();
}

void FaktoroTest::StartEngine() {
    // The frame event is reset so a state left by an earlier engine in this process cannot satisfy
    // waits in this one.
    engine::FrameReceivedEvent().Reset();
    // The line opener takes its socket pair from the bus before the bus starts and before the port
    // uses it.
    engine::CComBusPort::LineOpener opener = linktest::SimLineOpener(bus.OpenSocketPair());
    bus.Start();
    port_ = std::make_unique<engine::CComBusPort>("COM1", ini_, std::move(opener),
                                                  linktest::LoadTolerantLimits());
    ASSERT_TRUE(port_->Open());
    engine::ComServerSettings settings;
    settings.classContext = platform::CLSCTX_INPROC_SERVER;
    server_ = std::make_unique<engine::CComServer>(table_);
    ASSERT_TRUE(server_->Start(*port_, settings));
}

void FaktoroTest::StopEngine() {
    // The server is stopped before the port closes, and the bus only after both. Each step is
    // guarded, so this runs safely when the engine never started or was already stopped.
    if (server_) server_->Stop();
    server_.reset();
    if (port_) port_->Close();
    port_.reset();
    bus.Stop();
}

sim::CSimModule& FaktoroTest::Module(uint16_t address) {
    sim::CSimModule* m = bus.FindModule(address);
    if (!m) throw std::runtime_error("no module at " + std::to_string(address));
    return *m;
}

std::vector<sim::HeardRequest> FaktoroTest::RequestsSince(sim::CSimModule& module,
                                                          size_t mark) const {
    std::vector<sim::HeardRequest> all = module.Requests();
    // A mark at or past the end yields no requests rather than an invalid range.
    if (mark >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
}

std::ostream& operator<<(std::ostream& os, const SettingWrite& w) {
    char head[32];
    // For example, code 0x0803 with length 12 and value 2400 prints "0803/12: 60 09 00 00".
    std::snprintf(head, sizeof head, "%4.4X/%u:", w.code, static_cast<unsigned>(w.length));
    os << head;
    for (uint8_t b : w.value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %2.2X", b);
        os << hex;
    }
    return os;
}

std::vector<SettingWrite> SettingWrites(const std::vector<sim::HeardRequest>& requests) {
    std::vector<SettingWrite> writes;
    for (const sim::HeardRequest& r : requests)
        if (r.command == CMD_WRITE_SETTING && r.selector != SELECTOR_SYSTEM)
            writes.push_back({r.selector, r.payload, r.length});
    return writes;
}

SettingWrite Write12(uint16_t code, uint32_t value) {
    // The length field is 12, and the value is four little-endian bytes; 2400 becomes 60 09 00 00.
    SettingWrite w{code, {}, 12};
    platform::AppendLe32(w.value, value);
    return w;
}

SettingWrite Write24(uint16_t code, const std::string& text) {
    // The text is copied into 16 zero-filled bytes, so shorter texts end zero-padded. The write's
    // length field is 24.
    std::vector<uint8_t> value(16, 0);
    std::copy(text.begin(), text.end(), value.begin());
    return {code, value, 24};
}

void ExpectGolden(const std::string& name, const std::string& transcript) {
    const std::string golden =
        std::string(VANTOR_SOURCE_DIR) + "/tests/tools/faktoro/golden/" + name;
    const std::string expected = support_test::ReadFile(golden);
    // On a mismatch the actual transcript is written under the test binary directory, so it can be
    // diffed against the golden file or copied over it.
    if (transcript != expected) {
        const std::string actual = std::string(VANTOR_TEST_BINARY_DIR) + "/faktoro-" + name;
        support_test::WriteFile(actual, transcript);
        ADD_FAILURE() << "the transcript differs from " << golden << "; it is in " << actual;
    }
}

}  // namespace faktoro_test
