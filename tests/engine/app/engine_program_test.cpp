// The engine program itself, run in a private program folder against the bus
// simulator.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "engine_process.h"
#include "platform/ini/ini.h"
#include "platform/sync/named_mutex.h"

namespace {

using engine_test::AskDiscovery;
using engine_test::BusSimulator;
using engine_test::ProgramFolder;
using engine_test::WaitFor;
using support_test::ReadLines;

constexpr int kStartMs = 20000;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// An engine on "com3", which [Ports] maps to the simulator's pseudo-terminal.
class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
        folder.UseSimulator(bus, discoveryPort);
        folder.AddLoggingService("svc_good.so");
        folder.AddFixture("svc_child.svr");
    }

    ProgramFolder folder;
    BusSimulator bus{folder.Path()};
    uint16_t discoveryPort = engine_test::FreeUdpPort();
};

TEST_F(EngineRunTest, StartsOnTheMappedPortAndStopsInOrderOnSigterm) {
    folder.SetIni("Service", "Service", "svc_good.so;svc_child.svr");
    folder.SetIni("Net", "ModuleWait", "5000");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    std::string reply;
    ASSERT_TRUE(WaitFor([&] { return !(reply = AskDiscovery(discoveryPort, 100)).empty(); }, kStartMs))
        << folder.Log() << support_test::ReadFile(folder.File("engine.out"));
    // The discovery answer carries the main window name from the texts.
    EXPECT_NE(reply.find(std::string("\0\0Vantor Engine Pro\0", 20)), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Contains(ReadLines(folder.File("svr.txt")), "message 0x500"); }, kStartMs));

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));

    // The desktop users of the group read and write it from its first line, whatever
    // the umask the engine was started with.
    struct stat made {};
    ASSERT_EQ(::stat(folder.File("engine.log").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0660u);

    const std::vector<std::string> log = folder.LogTexts();
    ASSERT_GE(log.size(), 6u) << folder.Log();
    const std::string program = folder.File("engine");
    EXPECT_EQ(log[0].rfind(".-" + program + " is loaded at [0x", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind(".-OS: ", 0), 0u);
    EXPECT_EQ(log[2], ".-Language is set to [English]");
    EXPECT_EQ(log[3], ".-Auto warning time is set to [0]");
    EXPECT_EQ(log[4], ".-Auto warning sound is set to [0]");
    // Services start after the port opened, and stop before the engine unloads. The
    // "Starting service" lines go through the asynchronous log, whose writer runs at idle
    // priority: beside a busy processor they can reach the file after later lines written
    // at once, so the start's order is read from the services' own records below
    // (ExecuteService before StopService, the child's start message before its stop).
    // The modules' wait it keeps a withheld reply for, and whence.
    EXPECT_TRUE(Contains(log, ".-Net: ModuleWait 5000[ms] used, from [Net] ModuleWait of the system INI file"))
        << folder.Log();
    EXPECT_TRUE(Contains(log, "S-Starting service 0 [svc_good.so]")) << folder.Log();
    EXPECT_TRUE(Contains(log, "S-Starting service 1 [svc_child.svr]")) << folder.Log();
    const size_t stopped = IndexOf(log, "S-svc_good StopService");
    const size_t unloaded = IndexOf(log, ".-" + program + " is unloaded");
    EXPECT_LT(stopped, unloaded) << folder.Log();
    EXPECT_EQ(unloaded, log.size() - 1) << folder.Log();
    // The service stopped while the engine's COM server still answered it.
    EXPECT_EQ(ReadLines(folder.File("record.txt")),
              (std::vector<std::string>{"svc_good ExecuteService 1", "svc_good engine answers", "svc_good StopService"}));

    // The ".svr" child saw the engine's environment and got start and stop.
    const std::vector<std::string> svr = ReadLines(folder.File("svr.txt"));
    ASSERT_EQ(svr.size(), 7u) << support_test::ReadFile(folder.File("svr.txt"));
    const std::string base = folder.Path();
    EXPECT_EQ(svr[0], "PATH=" + base + ":" + base + "/bin:/usr/bin:/bin");
    EXPECT_EQ(svr[1], "PELLIXBASE=" + base);
    EXPECT_EQ(svr[2], "ZDLPATH=" + base + "/zdl");
    // Not the "MonitoringEngine" lock nor anything else of the engine's.
    EXPECT_EQ(svr[3], "fds 0 1 2 3");
    EXPECT_EQ(std::vector<std::string>(svr.begin() + 4, svr.end()),
              (std::vector<std::string>{"message 0x500", "message 0x501", "quit"}));
}

// A client in another process answers the simulated module's PIN request
// through the engine; the module gets the 8-byte reply (a refusal here, so
// the dispense ends at once with "refused-user" rather than "no-reply").
TEST_F(EngineRunTest, ClientInAnotherProcessAnswersThePinRequest) {
    folder.SetIni("Net", "DisableModuleStatusEngine", "1");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discoveryPort, 100).empty(); }, kStartMs)) << folder.Log();
    std::vector<std::string> env = folder.Environment();
    engine_test::ChildProcess client({std::string(VANTOR_DIST_DIR) + "/enginectl", "map", "2999", "--flags", "keep",
                                      "--answer", "00 00 08 00 00 00 00"},
                                     env, folder.File("client.out"));
    ASSERT_TRUE(
        WaitFor([&] { return Contains(ReadLines(folder.File("client.out")), "mapped 2999 flags 1"); }, kStartMs))
        << support_test::ReadFile(folder.File("client.out"));
    ASSERT_EQ(bus.Control("dispense reel1"), "dispense reel1 started");
    std::string result;
    ASSERT_TRUE(WaitFor(
        [&] {
            result = bus.Control("result reel1");
            return result != "result reel1 none";
        },
        kStartMs));
    EXPECT_EQ(result, "result reel1 refused-user") << folder.Log();
    const std::vector<std::string> frames = ReadLines(folder.File("client.out"));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[1].rfind("frame 29 99 18 F0 90 08 0B 31 32 33 34 20", 0), 0u) << frames[1];
    EXPECT_EQ(frames[2], "answer 00 00 08 00 00 00 00 08");
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitExit(kStartMs), 0);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

TEST_F(EngineRunTest, DiscoveryOffWhenDisabled) {
    folder.SetIni("Net", "DisableBroadcastServer", "1");
    folder.SetIni("Service", "Service", "svc_good.so");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return Contains(ReadLines(folder.File("record.txt")), "svc_good ExecuteService 1"); },
                        kStartMs))
        << folder.Log();
    EXPECT_EQ(AskDiscovery(discoveryPort, 300), "");
    engine->Signal(SIGINT);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

// enginectl against the real engine: a request with its reply, one module's
// status words, the module list and a property query. (The module table
// fills from the module status service, which this run does not have, so
// the list and the properties are empty here.)
TEST_F(EngineRunTest, EnginectlSendsARequestAndReadsTheTables) {
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discoveryPort, 100).empty(); }, kStartMs)) << folder.Log();
    int run = 0;
    // Exit status and output lines of one enginectl command.
    auto enginectl = [&](std::vector<std::string> args) {
        const std::string out = folder.File("enginectl" + std::to_string(++run) + ".out");
        args.insert(args.begin(), std::string(VANTOR_DIST_DIR) + "/enginectl");
        engine_test::ChildProcess tool(args, folder.Environment(), out);
        const std::optional<int> status = tool.WaitExit(kStartMs);
        return std::make_pair(status.value_or(-1), ReadLines(out));
    };
    // CMD_READ_TYPE: the reel host answers with its type name in 20 bytes.
    auto [status, lines] = enginectl({"send", "1000", "0802", "15", "0"});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("reply 00 00 14 4B 56 4E 58 33 31 30 00", 0), 0u) << lines[0];
    std::tie(status, lines) = enginectl({"status", "1000"});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("1000 ", 0), 0u) << lines[0];
    EXPECT_EQ(enginectl({"list"}).first, 0);
    EXPECT_EQ(enginectl({"props", "*"}).first, 0);
    // A single property nobody has: the engine's "no such property" is exit 1.
    EXPECT_EQ(enginectl({"props", "1000", "nokey"}).first, 1);

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

// The thread of the engine whose kernel name is `comm` (cut to 15
// characters); the main thread when comm is empty. 0 when there is none.
pid_t EngineThread(pid_t engine, const std::string& comm) {
    if (comm.empty()) return engine;
    const std::string tasks = "/proc/" + std::to_string(engine) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::string name = support_test::ReadFile(task.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == comm.substr(0, 15)) return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return 0;
}

// A hardware fault in each long-lived thread of the engine is reported under
// the thread's name, the main thread's included, and ends the engine.
TEST_F(EngineRunTest, AFaultInEachEngineThreadIsReportedUnderItsName) {
    struct Row {
        const char* reportName;
        const char* comm;  // "" for the main thread
    } const rows[] = {
        {"Main Thread", ""},
        {"ComServer Thread", "ComServer Thread"},
        {"ModuleStatusEngine Thread", "ModuleStatusEngine Thread"},
        {"ExePort Driver Thread", "ExePort Driver Thread"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(folder.File("engine.log"));
        auto engine = folder.StartEngine();
        ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discoveryPort, 100).empty(); }, kStartMs)) << folder.Log();
        pid_t thread = 0;
        ASSERT_TRUE(WaitFor([&] { return (thread = EngineThread(engine->Pid(), row.comm)) != 0; }, kStartMs))
            << row.reportName;
        ASSERT_EQ(::syscall(SYS_tgkill, engine->Pid(), thread, SIGSEGV), 0);
        const std::optional<int> status = engine->WaitExit(kStartMs);
        EXPECT_EQ(status, 128 + SIGSEGV) << row.reportName;
        const std::string log = folder.Log();
        EXPECT_NE(log.find(std::string("Exception section[") + row.reportName + "]\n"), std::string::npos)
            << row.reportName << "\n" << log;
        EXPECT_NE(log.find("ExceptionCode:C0000005 "), std::string::npos) << log;
    }
    // The main thread's kernel name stays the program's own.
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discoveryPort, 100).empty(); }, kStartMs)) << folder.Log();
    EXPECT_EQ(support_test::ReadFile("/proc/" + std::to_string(engine->Pid()) + "/comm"), "engine\n");
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

struct ReconfigureCase {
    const char* name;
    const char* port;
    const char* reason;
};

class EngineReconfigureTest : public ::testing::TestWithParam<ReconfigureCase> {};

TEST_P(EngineReconfigureTest, PortThatCannotRunEndsWith119WithoutStartingAnything) {
    ProgramFolder folder;
    folder.SetIni("Net", "Port", GetParam().port);
    folder.SetIni("Ports", "COM9", folder.File("no-such-device"));
    folder.SetIni("Service", "Service", "svc_good.so");
    folder.AddFixture("svc_good.so");
    auto engine = folder.StartEngine();
    EXPECT_EQ(engine->WaitExit(kStartMs), 119) << support_test::ReadFile(folder.File("engine.out"));
    const std::vector<std::string> log = folder.LogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(Contains(log, std::string("*-RunEngine ") + GetParam().reason +
                                  " t[No properties dialog to correct it; the engine ends]"))
        << folder.Log();
    EXPECT_FALSE(std::filesystem::exists(folder.File("record.txt")));
}

INSTANTIATE_TEST_SUITE_P(Ports, EngineReconfigureTest,
                         ::testing::Values(ReconfigureCase{"Lpt1", "LPT1", "t[Unknown port name] port[LPT1]"},
                                           ReconfigureCase{"Empty", "", "t[Unknown port name] port[]"},
                                           ReconfigureCase{"Co", "CO", "t[Unknown port name] port[CO]"},
                                           ReconfigureCase{"MissingDevice", "com9",
                                                           "t[The port does not open] port[com9]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineInstanceTest, SecondInstanceIsRefusedWithoutALogLine) {
    ProgramFolder folder;
    folder.SetIni("Net", "Port", "LPT1");
    // The running engine's lock, held here in the same runtime folder.
    ::setenv("VANTOR_RUNDIR", folder.File("run").c_str(), 1);
    platform::NamedMutex running("MonitoringEngine");
    ASSERT_TRUE(running.TryLock());
    auto engine = folder.StartEngine();
    EXPECT_EQ(engine->WaitExit(kStartMs), 1);
    EXPECT_NE(support_test::ReadFile(folder.File("engine.out")).find("Engine: Engine is already running"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.File("engine.log")));
    running.Unlock();
}

}  // namespace
