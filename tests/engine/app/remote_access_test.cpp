// Remote access to the real engine: switched on in the system INI file with a
// key file, enginectl lists the simulated modules over TLS with the key and is
// refused with another; switched off, nothing listens. The key never reaches a
// log.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine_process.h"
#include "platform/fs/file_owner.h"
#include "platform/fs/unique_fd.h"
#include "tests/fixtures/named_ids.h"

namespace {

using engine_test::BusSimulator;
using engine_test::ProgramFolder;
using engine_test::WaitFor;

constexpr int kStartMs = 20000;
constexpr char kKey[] = "3c1f0e9a8b7d6c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e";
constexpr char kOtherKey[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

void WriteKey(const std::string& path, const char* hex) {
    support_test::WriteFile(path, std::string(hex) + "\n");
    ::chmod(path.c_str(), 0600);
}

// Whether anything accepts TCP connections on the loopback port.
bool Listening(uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

class RemoteAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
        folder.UseSimulator(bus, engine_test::FreeUdpPort());
        folder.SetIni("Net", "RemotePort", std::to_string(port));
        folder.SetIni("Net", "RemoteKeyFile", folder.File("remote.key"));
        folder.SetIni("Service", "Service", "svc_good.so");
        folder.AddLoggingService("svc_good.so");
        folder.AddEnginectl();
        WriteKey(folder.File("remote.key"), kKey);
        WriteKey(folder.File("other.key"), kOtherKey);
    }

    bool LogHas(const std::string& line) const {
        const std::vector<std::string> log = folder.LogTexts();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // What the program folder's logs and outputs hold, for the key search.
    std::string EveryOutput() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename();
            if (name.ends_with(".log") || name.ends_with(".out")) all += support_test::ReadFile(entry.path());
        }
        return all;
    }

    ProgramFolder folder;
    BusSimulator bus{folder.Path()};
    uint16_t port = engine_test::FreeTcpPort();
};

TEST_F(RemoteAccessTest, ModulesAreListedOverTlsWithTheKeyAndOnlyWithIt) {
    folder.SetIni("Net", "RemoteAccess", "1");
    auto engine = folder.StartEngine();
    const std::string on = "Remote access is set to [on] port[" + std::to_string(port) + "]";
    ASSERT_TRUE(WaitFor([&] { return LogHas(".-" + on); }, kStartMs))
        << folder.Log() << support_test::ReadFile(folder.File("engine.out"));
    // The services in the engine see what it loaded.
    EXPECT_TRUE(WaitFor(
        [&] { return LogHas("S-svc_good sees remote access [on] port[" + std::to_string(port) + "]"); }, kStartMs))
        << folder.Log();

    std::pair<int, std::string> listed;
    ASSERT_TRUE(WaitFor(
        [&] {
            listed = folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs);
            return listed.first == 0 && listed.second.find("1000 KVNX310") != std::string::npos;
        },
        kStartMs))
        << listed.second << folder.Log();

    // Another key: refused at the handshake, and the server says so.
    folder.SetIni("Net", "RemoteKeyFile", folder.File("other.key"));
    EXPECT_EQ(folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs).first, 1);
    EXPECT_TRUE(WaitFor([&] { return folder.Log().find("wrong or missing key") != std::string::npos; }, kStartMs));
    folder.SetIni("Net", "RemoteKeyFile", folder.File("remote.key"));
    EXPECT_EQ(folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs).first, 0);

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    const std::string all = EveryOutput();
    for (const std::string& key : {std::string(kKey), Upper(kKey), std::string(kOtherKey), Upper(kOtherKey)})
        EXPECT_EQ(all.find(key.substr(0, 16)), std::string::npos);
}

// Every desktop user of a PC reaches the engine with the PC's one key, which may be
// root's and readable by a group the user is in; never by others. enginectl has no log:
// a refused key is told on its stderr with the file, its owner and group by name, what is
// wrong and the rule.
TEST_F(RemoteAccessTest, AClientsKeyMayServeEveryUserOfItsGroup) {
    const auto ids = support_test::NamedIds::Find();
    if (!ids)
        GTEST_SKIP() << "acting as other users needs root and the base system's users and groups";
    const uid_t kUser = ids->desktopUser, kOtherUser = ids->otherUser;
    const gid_t kUsersGroup = ids->sessionGroup, kShared = ids->systemGroup,
                kForeign = ids->foreignGroup;
    const std::string user = platform::UserName(kUser);
    const auto name = [](gid_t g) { return platform::GroupName(g); };
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);  // the user reads the program folder
    folder.SetIni("Net", "RemoteAccess", "1");
    auto engine = folder.StartEngine();
    // Listening, and its scan of the bus has found the modules.
    ASSERT_TRUE(WaitFor(
        [&] {
            return folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs).second.find("1000 KVNX310") !=
                   std::string::npos;
        },
        kStartMs))
        << folder.Log();
    const std::string key = folder.File("client.key");
    folder.SetIni("Net", "RemoteKeyFile", key);
    const std::string rule =
        " A client's key must belong to root or the running user, with mode 0600, or 0640 and a "
        "group the running "
        "user is in; others may not read it.";
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string refusal;  // "": the engine is reached
    } cases[] = {
        {"the user's", kUser, kUsersGroup, 0600, ""},
        {"the user's, another group's but closed to it", kUser, kForeign, 0600, ""},
        {"root's, for the shared group", 0, kShared, 0640, ""},
        {"the user's, for the shared group", kUser, kShared, 0640, ""},
        {"the user's, for a group the user is not in", kUser, kForeign, 0640,
         "(owner " + user + ", group " + name(kForeign) + ", mode 0640) is readable by group " +
             name(kForeign) + ": user " + user + " is not in group " + name(kForeign) + "."},
        {"root's, for everyone", 0, kShared, 0644,
         "(owner root, group " + name(kShared) + ", mode 0644) is open to others."},
        {"the user's, writable by everyone", kUser, kUsersGroup, 0666,
         "(owner " + user + ", group " + name(kUsersGroup) + ", mode 0666) is open to others."},
        {"another user's, for the shared group", kOtherUser, kShared, 0640,
         "(owner " + platform::UserName(kOtherUser) + ", group " + name(kShared) +
             ", mode 0640) belongs to user " + platform::UserName(kOtherUser) +
             ", not to root or user " + user + "."},
        {"root's alone", 0, 0, 0600,
         "(owner root, group " + name(0) + ", mode 0600) can be read by root alone."},
        {"root's, for a group the user is not in", 0, kForeign, 0640,
         "(owner root, group " + name(kForeign) + ", mode 0640) is readable by group " +
             name(kForeign) + ": user " + user + " is not in group " + name(kForeign) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteKey(key, kKey);
        ASSERT_EQ(::chown(key.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
        const auto [status, output] = folder.Run(
            {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUsersGroup),
             "--groups=" + std::to_string(kUsersGroup) + "," + std::to_string(kShared), folder.File("enginectl"),
             "--server", "127.0.0.1", "list"},
            {}, kStartMs);
        if (c.refusal.empty()) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_NE(output.find("1000 KVNX310"), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(output, "enginectl: no connection to 127.0.0.1: key file " + key + " " +
                              c.refusal + rule + "\nenginectl: no engine [127.0.0.1]\n");
    }
    // Settings the user may not read: the engine they name is not known, and "no engine" says why.
    const std::string ini = folder.Ini();
    ASSERT_EQ(::chown(ini.c_str(), 0, kForeign), 0);
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
    const auto [status, output] =
        folder.Run({"/usr/bin/setpriv", "--reuid=" + std::to_string(kUser),
                    "--regid=" + std::to_string(kUsersGroup),
                    "--groups=" + std::to_string(kUsersGroup) + "," + std::to_string(kShared),
                    folder.File("enginectl"), "--server", "INIFILE", "list"},
                   {}, kStartMs);
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(output, "enginectl: no engine [INIFILE]: the system INI file " + ini +
                          " cannot be read: file " + ini + " (owner root, group " + name(kForeign) +
                          ", mode -rw-r-----) cannot be read by user " + user + ": user " + user +
                          " is not in group " + name(kForeign) + "\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

// A [Net] value that is no number takes its default, told once at the start
// with the value taken, and the caps in use are told in one line beside the
// fit to the open-file limit; the engine serves as with the defaults.
TEST_F(RemoteAccessTest, ABadNetValueIsToldOnceAtTheStartWithTheCapsInUse) {
    folder.SetIni("Net", "RemoteAccess", "1");
    folder.SetIni("Net", "MaxConnections", "-3");
    folder.SetIni("Net", "MaxUnkeyedPerAddress", "many");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return LogHas(".-Remote access is set to [on] port[" + std::to_string(port) + "]"); },
                        kStartMs))
        << folder.Log() << support_test::ReadFile(folder.File("engine.out"));
    ASSERT_TRUE(WaitFor([&] { return folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs).first == 0; },
                        kStartMs))
        << folder.Log();
    const std::vector<std::string> log = folder.LogTexts();
    const auto count = [&](const std::string& start) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(count("*-RPC: t[Value in [Net] not valid, the default is taken] key[MaxConnections] value[-3] "
                    "taken[4096]"),
              1)
        << folder.Log();
    EXPECT_EQ(count("*-RPC: t[Value in [Net] not valid, the default is taken] key[MaxUnkeyedPerAddress] "
                    "value[many] taken[256]"),
              1);
    EXPECT_EQ(count("*-RPC: t[Value in [Net] not valid"), 2);
    EXPECT_EQ(count(".-RPC: t[Connection caps in use] limit["), 1) << folder.Log();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

TEST_F(RemoteAccessTest, SwitchedOffNothingListens) {
    folder.SetIni("Net", "RemoteAccess", "0");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return LogHas(".-Remote access is set to [off] port[" + std::to_string(port) + "]"); },
                        kStartMs))
        << folder.Log();
    // The engine serves local clients...
    ASSERT_TRUE(WaitFor([&] { return folder.EngineCtl({"list"}, kStartMs).first == 0; }, kStartMs));
    // ...and nobody on its port.
    EXPECT_FALSE(Listening(port));
    EXPECT_EQ(folder.EngineCtl({"--server", "127.0.0.1", "list"}, kStartMs).first, 1);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

}  // namespace
