// The pseudo-terminal front end and its CTS socket, as the engine uses them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "sim/simulator.h"
#include "tests/fixtures/test_files.h"

namespace {

int OpenSlave(const std::string& path) {
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal; a negative fd is
    // returned as it is.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fd;
    // Raw mode passes bytes through unchanged, and the flush drops anything left from an earlier
    // open.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

// Reads until `count` bytes came or 2 s passed.
std::vector<uint8_t> ReadBytes(int fd, size_t count) {
    std::vector<uint8_t> out;
    // At most 200 polls of 10 ms bound the wait to 2 s. Each read asks only for the bytes still
    // missing, so it never takes bytes past count.
    for (int i = 0; i < 200 && out.size() < count; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        uint8_t buf[256];
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
}

class SimPty : public ::testing::Test {
protected:
    // Each test gets its own directory for the CTS socket path.
    support_test::TempDir temp{"simpty"};
    const std::string dir = temp.Path();
};

TEST_F(SimPty, EngineOpensClosesAndReopensTheSlave) {
    sim::CSimulator s;
    s.AddModule("KVNX310");
    const std::string slave = s.OpenPty(dir + "/cts");
    s.Start();
    std::vector<uint8_t> req(12);
    BuildRequest12(req.data(), 0x1000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    // The second round shows that the slave can be opened again after the first close.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int fd = OpenSlave(slave);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, req.data(), req.size()), 12);
        // The line echoes the 12 request bytes, then the 20-byte reply follows.
        auto got = ReadBytes(fd, 12 + 20);
        ASSERT_EQ(got.size(), 32u);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), req);  // the echo
        EXPECT_EQ(got[12 + 2], 20);                                           // the reply
        EXPECT_TRUE(FrameChecksumOk(got.data() + 12, 20));
        ::close(fd);
    }
}

TEST_F(SimPty, CtsSocketGivesTheStateAndEveryChange) {
    sim::CSimulator s;
    s.OpenPty(dir + "/cts");
    s.Start();
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir + "/cts").c_str());
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A new connection gets the present state at once, '1' while plugged in.
    EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'1'});
    // Each change of the unplugged state sends one byte to the connected client.
    s.SetUnplugged(true);
    EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'0'});
    s.SetUnplugged(false);
    EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'1'});
    ::close(c);
}

}  // namespace

namespace {

TEST_F(SimPty, BussimPrintsThePortsValueAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its stdout into the pipe and reads stdin from /dev/null.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string exe = std::string(VANTOR_DIST_DIR) + "/bussim";
    const std::string scenario = std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini";
    std::vector<std::string> args{exe,     "--pty", "--accelerated", "--scenario", scenario,
                                  "--dir", dir,     "--com",         "3"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string first;
    // Reads the first line one byte at a time so that nothing past the newline is taken.
    for (char c; first.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1;) first += c;
    const std::string expectedTail = ";cts=" + dir + "/cts\n";
    ASSERT_EQ(first.rfind("COM3=/dev/pts/", 0), 0u) << first;
    ASSERT_GE(first.size(), expectedTail.size());
    EXPECT_EQ(first.substr(first.size() - expectedTail.size()), expectedTail);
    // The slave path runs from after "COM3=", which is 5 characters, up to the first ';'.
    const std::string slave = first.substr(5, first.find(';') - 5);
    int fd = OpenSlave(slave);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> req(12);
    // The demo scenario answers at 0x2000 with a QA410.
    BuildRequest12(req.data(), 0x2000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    ASSERT_EQ(::write(fd, req.data(), req.size()), 12);
    auto got = ReadBytes(fd, 32);
    ASSERT_EQ(got.size(), 32u);
    // Bytes 15 to 19 are reply bytes 3 to 7, after the 12 echoed bytes.
    EXPECT_EQ(std::string(got.begin() + 15, got.begin() + 20), "QA410");
    ::close(fd);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(out[0]);
}

}  // namespace
