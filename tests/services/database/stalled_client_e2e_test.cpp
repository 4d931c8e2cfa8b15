// A client that stalls the engine, end to end: the engine program with
// Hubro.so on a simulated bus and a private database (SQLite or a MariaDB
// server's), a healthy client and a
// misbehaving one sharing 0x2999 beside the service, or other PCs flooding
// the port without the key. Whether the misbehaving
// client's sink never answers, the client stops reading (locally or over
// TLS), its sink answers with a frame to a module, it holds ten client objects
// on one connection or it maps again after each kick-out, the dispense is
// stored once and acknowledged, the healthy client gets every frame, the
// engine answers and takes new clients, and the misbehaving peer is
// disconnected with one '*' line. A sink inside the engine that works longer
// than the deadline is waited for.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::ChildProcess;
using engine_test::WaitFor;
using support_test::Contains;
using support_test::CountContaining;

constexpr int kStartMs = 20000;
// How long the module waits for an answer before it sends again.
constexpr int kReplyTimeoutMs = 12000;
constexpr char kKey[] = "5d2e8a1f0c9b7e6d5c4b3a291807f6e5d4c3b2a19080f7e6d5c4b3a29180f7e6";
const std::string kStalledClient = std::string(VANTOR_TEST_BINARY_DIR) + "/stalled_client";
const std::string kFloodPeer = std::string(VANTOR_TEST_BINARY_DIR) + "/rpc_flood_peer";

// One reel host; each dispense asks for the operator and sends its record,
// and the module waits through a stalled distribution for either answer.
std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("stall.ini");
    std::ofstream out(path);
    out << "[Bus]\nTiming=real\nComPort=1\n\n"
           "[Module reel host]\nType=KVNX310\nAddress=1000\nStatus=text\nSphere=1\nPoints=1\n"
           "Point1.Tank=1\nPoint1.Reel=1\n";
    // Each its own volume, so that each row names its dispense.
    int index = 0;
    for (const char* name : {"hang", "flood", "hangtls", "floodtls", "answer", "answerkeep", "objects", "remap",
                             "slow", "flooded"}) {
        out << "\n[Dispense " << name
            << "]\nModule=1000\nPoint=1\nPin=1234\nJob=WO-1\nJobCheck=none\nTankCheck=none\n"
               "Requested=2.00\nDispensed=1.9"
            << index++ << "\nValveOpenMs=300\nReplyTimeoutMs=" << kReplyTimeoutMs << "\n";
    }
    return path;
}

// Entries of a directory (a process's descriptors or threads under /proc).
size_t Entries(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// The lines of a child's output file.
std::vector<std::string> OutputLines(const std::string& file) { return support_test::ReadLines(file); }
size_t Lines(const std::string& file, const std::string& start) {
    size_t n = 0;
    for (const std::string& line : OutputLines(file)) n += line.starts_with(start) ? 1 : 0;
    return n;
}

class StalledClientTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        folder_.SetIni("Net", "RemoteAccess", "1");
        folder_.SetIni("Net", "RemotePort", std::to_string(port_));
        folder_.SetIni("Net", "RemoteKeyFile", folder_.File("remote.key"));
        support_test::WriteFile(folder_.File("remote.key"), std::string(kKey) + "\n");
        ::chmod(folder_.File("remote.key").c_str(), 0600);
        folder_.AddEnginectl();
        // No old-style modules on this bus: no detection bursts among the frames.
        folder_.SetIni("Net", "DisableFramePNP", "1");
        auto db = db_.Connect();
        db.Execute("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
                   "VALUES ('Stall Operator', '1234', '7', 'ABCDEFGH', '')");
        db.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankType, "
                   "NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, SupplierID, TankUnit, "
                   "TankScale, DispenseUnit) "
                   "VALUES ('1', 'Oil', 'OIL-1', 800, 50, 100, 1000, '000', -1, '', '', 5, '', '', 'l', 1, 'l')");
    }

    std::unique_ptr<ChildProcess> StartEngine(const std::string& limits = "") {
        auto engine = limits.empty()
                          ? folder_.StartEngine()
                          : std::make_unique<ChildProcess>(
                                std::vector<std::string>{"/bin/sh", "-c", limits + " && exec \"$0\" -h",
                                                         folder_.File("engine")},
                                folder_.Environment(), folder_.File("engine.out"));
        EXPECT_TRUE(engine->Started());
        EXPECT_TRUE(WaitFor([&] { return EngineCtl({"list"}).second.find("1000 KVNX310") != std::string::npos; },
                            kStartMs))
            << folder_.Log() << support_test::ReadFile(folder_.File("engine.out"));
        return engine;
    }
    // The engine with the database service loaded and connected; null when it
    // is not. limits: shell commands run before the engine starts in its place
    // ("ulimit -n 1024").
    std::unique_ptr<ChildProcess> StartEngineWithTheService(const std::string& limits = "") {
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfistv", "4000");
        // The modules of this bus wait 12 s a try: the service tells their repeats by that.
        folder_.SetIni("Net", "ModuleWait", std::to_string(kReplyTimeoutMs));
        auto engine = StartEngine(limits);
        const bool connected = WaitFor(
            [&] {
                return CountContaining(engine_test::LogTexts(folder_.File("hubro.log")),
                                       "HubroS: The connection string") > 0;
            },
            kStartMs);
        EXPECT_TRUE(connected) << support_test::ReadFile(folder_.File("hubro.log"));
        return connected ? std::move(engine) : nullptr;
    }
    std::pair<int, std::string> EngineCtl(std::vector<std::string> args) const {
        return folder_.EngineCtl(std::move(args), kStartMs);
    }
    // A client of this engine: locally, or over TLS with the key.
    std::vector<std::string> Server(bool tls) const {
        return tls ? std::vector<std::string>{"--server", "127.0.0.1"} : std::vector<std::string>{};
    }
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> argv, const std::string& output,
                                        bool input = false) const {
        return std::make_unique<ChildProcess>(argv, folder_.Environment(), folder_.File(output), input);
    }
    std::string Dispense(const std::string& name) const {
        const std::string result = bus_.Dispense(name, 60000);
        return result.starts_with("result ") ? result.substr(7) : result;
    }
    // The outcome of a dispense started before, once it has ended.
    std::string Outcome(const std::string& name) const {
        std::string result;
        WaitFor(
            [&] {
                result = bus_.Control("result " + name);
                return result != "result " + name + " none";
            },
            60000);
        return result.starts_with("result ") ? result.substr(7) : result;
    }
    int StoredTransactions() const {
        return std::stoi(db_.Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions"));
    }
    // The frames the service's callback has had ("cb[" lines of its log).
    size_t ServiceCallbacks() const {
        return CountContaining(engine_test::LogTexts(folder_.File("hubro.log")), "HubroS: cb[");
    }
    // The '*' lines of peers kicked out for what their sink did.
    std::vector<std::string> KickedOut() const {
        std::vector<std::string> lines;
        for (const std::string& line : folder_.LogTexts()) {
            if (line.find("t[Client has been kicked out: its sink ") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    size_t Refusals() const {
        return CountContaining(folder_.LogTexts(),
                               "t[Client has been refused to map the address: its program was kicked out less than "
                               "a minute ago]");
    }

    vantor::testing::SystemDatabase db_{GetParam()};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
    uint16_t port_ = engine_test::FreeTcpPort();
};

constexpr char kDidNotAnswer[] = "] t[Client has been kicked out: its sink did not answer in time]";
constexpr char kRepliedToAModule[] = "] to[1000] t[Client has been kicked out: its sink replied to a module address]";

struct StallCase {
    const char* dispense;
    // The misbehaving client's mode: "hang" its sinks never answer, "flood" it
    // stops reading, "answer" its sink answers with a frame to module 1000,
    // "remap" it maps again whenever it finds itself dropped.
    const char* mode;
    bool tls;
    std::vector<std::string> options;  // its further options
    const char* lineEnd;               // of its kick-out line
    // Its sink keeps distribution waiting until the kick-out (else it is
    // kicked out at once).
    bool stalls = true;
};

TEST_P(StalledClientTest, AStalledClientHoldsUpNobodyAndIsDisconnected) {
    auto engine = StartEngineWithTheService();
    ASSERT_TRUE(engine);

    // Over TLS the misbehaving clients come from addresses of their own: the
    // program behind a kicked-out connection may map nothing for a minute,
    // and over TCP that program is its address.
    const StallCase cases[] = {
        {"hang", "hang", false, {}, kDidNotAnswer},
        {"flood", "flood", false, {}, kDidNotAnswer},
        {"hangtls", "hang", true, {"--from", "127.0.0.2"}, kDidNotAnswer},
        {"floodtls", "flood", true, {"--from", "127.0.0.3"}, kDidNotAnswer},
        {"answer", "answer", false, {}, kRepliedToAModule, false},
        {"answerkeep", "answer", false, {"--keep"}, kRepliedToAModule, false},
        {"objects", "hang", false, {"--objects", "10"}, kDidNotAnswer},
        {"remap", "remap", false, {}, kDidNotAnswer},
    };
    int stored = 0;
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.dispense);
        const std::string name = c.dispense;
        const std::string mode = c.mode;
        const size_t kickedBefore = KickedOut().size();
        const size_t refusalsBefore = Refusals();
        const size_t servedBefore = ServiceCallbacks();
        // The healthy client first, then the misbehaving one: the walk reaches
        // it once the service and the healthy client have the frame.
        std::vector<std::string> healthyArgs{folder_.File("enginectl")};
        for (const std::string& s : Server(c.tls)) healthyArgs.push_back(s);
        for (const char* a : {"map", "2999", "--flags", "shared"}) healthyArgs.push_back(a);
        auto healthy = Start(healthyArgs, "healthy-" + name + ".out");
        ASSERT_TRUE(WaitFor([&] { return Lines(folder_.File("healthy-" + name + ".out"), "mapped 2999") == 1; },
                            kStartMs));
        std::vector<std::string> stalledArgs{kStalledClient};
        if (c.tls) {
            for (const std::string& a : {std::string("--tls"), std::to_string(port_), folder_.File("remote.key")})
                stalledArgs.push_back(a);
        }
        for (const std::string& a : c.options) stalledArgs.push_back(a);
        stalledArgs.push_back(mode);
        stalledArgs.push_back("2999");
        const std::string stalledOut = folder_.File("stalled-" + name + ".out");
        auto stalled = Start(stalledArgs, "stalled-" + name + ".out", true);
        ASSERT_TRUE(WaitFor([&] { return Lines(stalledOut, "mapped") == 1; }, kStartMs))
            << support_test::ReadFile(stalledOut);
        if (mode == "flood") {
            ASSERT_TRUE(stalled->WriteInput("go\n"));
            ASSERT_TRUE(WaitFor([&] { return Lines(stalledOut, "asked") == 1; }, kStartMs));
        }

        ASSERT_EQ(bus_.Control("dispense " + name), "dispense " + name + " started");
        const std::string healthyOut = folder_.File("healthy-" + name + ".out");
        if (c.stalls) {
            // The stall has begun once the healthy client has the operator's request.
            ASSERT_TRUE(WaitFor([&] { return Lines(healthyOut, "frame 29 99 18 F0 90 08 0B") >= 1; }, 2 * kStartMs))
                << support_test::ReadFile(healthyOut) << bus_.Control("result " + name) << "\n"
                << support_test::ReadFile(folder_.File("hubro.log")) << folder_.Log();
            // Meanwhile: the module list, a new client that maps an address of
            // its own, and the status of a module, locally and over TLS.
            const auto listed = EngineCtl({"list"});
            EXPECT_EQ(listed.first, 0);
            EXPECT_NE(listed.second.find("1000 KVNX310"), std::string::npos) << listed.second;
            auto newcomer = Start({folder_.File("enginectl"), "map", "3000"}, "newcomer-" + name + ".out");
            EXPECT_TRUE(WaitFor(
                [&] { return Lines(folder_.File("newcomer-" + name + ".out"), "mapped 3000") == 1; }, kStartMs));
            EXPECT_EQ(EngineCtl({"--server", "127.0.0.1", "status", "1000"}).first, 0);
            // Whether all of it came within the engine's 5 s for the stalled
            // sink depends on how busy the machine is (three programs start
            // meanwhile): that nobody waits for a stalled sink is shown on the
            // test clock by the COM server's tests. Here it is served at all.
            newcomer->Signal(SIGTERM);
            EXPECT_TRUE(newcomer->WaitExit(kStartMs).has_value());
        }

        EXPECT_EQ(Outcome(name), name + " done");
        ++stored;
        EXPECT_TRUE(WaitFor([&] { return StoredTransactions() == stored; }, kStartMs));
        // Every frame of the dispense that reached the service reached the
        // healthy client too: the operator's request (again when the line
        // lost it) and the record.
        EXPECT_TRUE(WaitFor([&] { return Lines(healthyOut, "frame 29 99 3F D0") == 1; }, kStartMs));
        // The service logs each callback on a thread of its own, so its last line may come
        // after the healthy client has the record.
        EXPECT_TRUE(WaitFor([&] { return Lines(healthyOut, "frame ") == ServiceCallbacks() - servedBefore; },
                            kStartMs))
            << support_test::ReadFile(healthyOut) << "service callbacks: " << ServiceCallbacks() - servedBefore;
        // The misbehaving peer went, with one line naming the address and who it was.
        ASSERT_TRUE(WaitFor([&] { return KickedOut().size() >= kickedBefore + 1; }, kStartMs)) << folder_.Log();
        const std::string line = KickedOut().back();
        EXPECT_TRUE(line.starts_with("*-ComServer address[2999] peer[" +
                                     std::string(c.tls ? c.options[1] + ":" : "local uid[")))
            << line;
        EXPECT_TRUE(line.ends_with(c.lineEnd)) << line;
        if (mode == "flood") {
            // Its connection is closed by whichever comes first: the write to
            // it that runs out of time, or the kick-out.
            EXPECT_TRUE(WaitFor([&] { return Lines(stalledOut, "closed") == 1; }, kStartMs));
        } else {
            // Its connection closed after its first sink's call: none of its
            // other mappings was called.
            EXPECT_TRUE(WaitFor([&] { return Lines(stalledOut, "closed") >= 1; }, kStartMs))
                << support_test::ReadFile(stalledOut);
            EXPECT_EQ(Lines(stalledOut, "frame"), 1u) << support_test::ReadFile(stalledOut);
        }
        if (mode == "remap") {
            // Back at once on a new connection, and refused (told once).
            EXPECT_TRUE(WaitFor([&] { return Lines(stalledOut, "refused") >= 2; }, kStartMs))
                << support_test::ReadFile(stalledOut);
            EXPECT_EQ(Lines(stalledOut, "mapped"), 1u) << support_test::ReadFile(stalledOut);
            EXPECT_EQ(Refusals(), refusalsBefore + 1);
        } else {
            EXPECT_EQ(Refusals(), refusalsBefore);
        }
        // Afterwards the engine answers, the user's other programs map, and
        // the dispense's row is there once.
        const auto listed = EngineCtl({"list"});
        EXPECT_EQ(listed.first, 0);
        EXPECT_NE(listed.second.find("1000 KVNX310"), std::string::npos) << listed.second;
        auto after = Start({folder_.File("enginectl"), "map", "3001"}, "after-" + name + ".out");
        EXPECT_TRUE(
            WaitFor([&] { return Lines(folder_.File("after-" + name + ".out"), "mapped 3001") == 1; }, kStartMs));
        EXPECT_EQ(KickedOut().size(), kickedBefore + 1) << folder_.Log();
        EXPECT_EQ(StoredTransactions(), stored);
        for (auto* child : {healthy.get(), after.get(), stalled.get()}) {
            child->Signal(SIGTERM);
            EXPECT_TRUE(child->WaitExit(kStartMs).has_value());
        }
    }

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
}

// Other PCs without the key flood the engine's port with connects that each
// send a byte that is no TLS record and close at once, from three addresses,
// while a dispense is played: the service stores the dispense once, and a
// keyed client and a local one are served meanwhile. The dying connections
// hold no descriptor the engine needs for its database, log and bus.
TEST_P(StalledClientTest, AFloodOfDyingConnectsWithoutTheKeyHoldsUpNoDispense) {
    // A hard limit of 1,024 open files: the engine lowers its caps to fit it.
    auto engine = StartEngineWithTheService("ulimit -n 1024");
    ASSERT_TRUE(engine);
    // Sampled while it floods: the engine's descriptors stay within what it
    // held before plus three per place of the lowered caps (192) and a few in
    // passing; its threads within its own plus one per unkeyed place (96)
    // and a few. Dying connections that kept their descriptors, or a call
    // thread each, past their places would go beyond.
    const std::string proc = "/proc/" + std::to_string(engine->Pid());
    const size_t filesBefore = Entries(proc + "/fd"), threadsBefore = Entries(proc + "/task");
    std::atomic<bool> flooding{true};
    std::atomic<size_t> mostFiles{0}, mostThreads{0};
    std::thread sampler([&] {
        while (flooding) {
            mostFiles = std::max<size_t>(mostFiles, Entries(proc + "/fd"));
            mostThreads = std::max<size_t>(mostThreads, Entries(proc + "/task"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a sample a moment, not a core
        }
    });
    constexpr int kConnects = 3000;
    std::vector<std::unique_ptr<ChildProcess>> flooders;
    for (const char* from : {"127.0.1.1", "127.0.1.2", "127.0.1.3"}) {
        flooders.push_back(Start({kFloodPeer, from, std::to_string(port_), std::to_string(kConnects), "close"},
                                 std::string("flood-") + from + ".out"));
        EXPECT_TRUE(flooders.back()->Started());
    }
    ASSERT_EQ(bus_.Control("dispense flooded"), "dispense flooded started");
    // A keyed client's connect may wait behind thousands of the flood's in
    // the backlog longer than its time-out on a busy machine: it tries again.
    std::pair<int, std::string> keyed;
    EXPECT_TRUE(WaitFor(
        [&] {
            keyed = EngineCtl({"--server", "127.0.0.1", "list"});
            return keyed.first == 0 && keyed.second.find("1000 KVNX310") != std::string::npos;
        },
        10 * kStartMs))
        << keyed.second << folder_.Log();
    EXPECT_EQ(Outcome("flooded"), "flooded done");
    EXPECT_TRUE(WaitFor([&] { return StoredTransactions() == 1; }, kStartMs));
    for (const char* from : {"127.0.1.1", "127.0.1.2", "127.0.1.3"}) {
        EXPECT_TRUE(WaitFor(
            [&] {
                return Lines(folder_.File(std::string("flood-") + from + ".out"),
                             "connected " + std::to_string(kConnects)) == 1;
            },
            10 * kStartMs));
    }
    for (auto& flooder : flooders) EXPECT_EQ(flooder->WaitExit(kStartMs), 0);
    flooding = false;
    sampler.join();
    constexpr size_t kInPassing = 16;
    EXPECT_LE(mostFiles, filesBefore + 3 * 192 + kInPassing) << "before the flood: " << filesBefore;
    EXPECT_LE(mostThreads, threadsBefore + 96 + kInPassing) << "before the flood: " << threadsBefore;
    const auto local = EngineCtl({"list"});
    EXPECT_EQ(local.first, 0);
    EXPECT_NE(local.second.find("1000 KVNX310"), std::string::npos) << local.second;
    EXPECT_EQ(StoredTransactions(), 1);
    // The places the caps allow held every connection the flood left: the
    // engine never ran out of descriptors for a connect, nor for its files.
    EXPECT_EQ(CountContaining(folder_.LogTexts(), "RPC: t[Connection caps lowered to the open-file limit] limit[1024]"),
              1u)
        << folder_.Log();
    EXPECT_EQ(CountContaining(folder_.LogTexts(), "out of descriptors"), 0u) << folder_.Log();

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, StalledClientTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// Its engine runs no database service: one database kind is enough.
class SlowSinkTest : public StalledClientTest {};

// A sink inside the engine has no deadline: its work delays the module's
// answer, and the answer still comes.
TEST_P(SlowSinkTest, ASinkInsideTheEngineSlowerThanTheDeadlineIsWaitedFor) {
    folder_.SetIni("Net", "Port", "com3");
    folder_.SetIni("Ports", "COM3", bus_.PortsValue());
    folder_.SetIni("Net", "BroadcastPort", std::to_string(engine_test::FreeUdpPort()));
    folder_.SetIni("Service", "Service", "svc_slowsink.so");
    folder_.AddFixture("svc_slowsink.so");
    auto engine = folder_.StartEngine({"VANTOR_TEST_SLOW_SINK_MS=7000"});
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor([&] { return EngineCtl({"list"}).second.find("1000 KVNX310") != std::string::npos; },
                        kStartMs))
        << folder_.Log();
    ASSERT_TRUE(Contains(support_test::ReadLines(folder_.File("record.txt")), "svc_slowsink mapped"));

    EXPECT_EQ(Dispense("slow"), "slow done");
    const std::vector<std::string> record = support_test::ReadLines(folder_.File("record.txt"));
    EXPECT_EQ(CountContaining(record, "svc_slowsink answered"), 2u);
    EXPECT_TRUE(KickedOut().empty()) << folder_.Log();

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
}

INSTANTIATE_TEST_SUITE_P(WithoutDatabaseService, SlowSinkTest,
                         ::testing::Values(vantor::testing::DbKind::Sqlite),
                         vantor::testing::DbKindName());

}  // namespace
