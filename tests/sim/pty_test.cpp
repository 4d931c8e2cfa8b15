// The pseudo-terminal front end and its CTS socket, as the engine uses them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engineclient/bus_frame.h"
#include "sim/simulator.h"

namespace {

int OpenSlave(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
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
  void SetUp() override {
    char tmpl[] = "/tmp/simpty.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(SimPty, EngineOpensClosesAndReopensTheSlave) {
  sim::CSimulator s;
  s.AddModule("KVNX310");
  const std::string slave = s.OpenPty(dir + "/cts");
  s.Start();
  std::vector<uint8_t> req(12);
  BuildRequest12(req.data(), 0x1000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int fd = OpenSlave(slave);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, req.data(), req.size()), 12);
    auto got = ReadBytes(fd, 12 + 20);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), req);  // the echo
    EXPECT_EQ(got[12 + 2], 20);                                            // the reply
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
  EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'1'});
  s.SetUnplugged(true);
  EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'0'});
  s.SetUnplugged(false);
  EXPECT_EQ(ReadBytes(c, 1), std::vector<uint8_t>{'1'});
  ::close(c);
}

}  // namespace
