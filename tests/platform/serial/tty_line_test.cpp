/*
 * Tests when a tty line asks for exclusive use: WantsExclusiveMode decides from a device's major
 * number and the filesystem it lies on, and pseudo-terminals must not be left exclusive. The
 * restart fixture keeps a pty master open while TtyLine and PtyLine open and drop the slave
 * several times, and checks through TIOCGEXCL and an open as a non-root user that no exclusive
 * flag outlives a line.
 */
#include "platform/serial/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fs/unique_fd.h"

namespace {

constexpr long kDevpts = 0x1cd1;
constexpr long kDevtmpfs = 0x01021994;  // /dev: tmpfs
constexpr long kExt4 = 0xEF53;

TEST(TtyLineExclusiveMode, RealPortsAreExclusivePseudoTerminalsNot) {
    struct Case {
        const char* device;
        unsigned major;
        long fs;
        bool exclusive;
    } cases[] = {
        {"/dev/ttyS0", 4, kDevtmpfs, true},
        {"/dev/ttyUSB0", 188, kDevtmpfs, true},
        {"/dev/ttyACM0", 166, kDevtmpfs, true},
        {"/dev/ttyAMA0", 204, kDevtmpfs, true},
        {"a node of major 144 made on a disk", 144, kExt4, true},
        {"/dev/pts/3", 136, kDevpts, false},
        {"/dev/pts/2048", 137, kDevpts, false},
        {"a pty slave's node made on a disk", 143, kExt4, false},
        {"an old BSD pty slave /dev/ttyp0", 3, kDevtmpfs, false},
        {"whatever lies on devpts", 5, kDevpts, false},
    };
    // The cases named as pty slaves and anything on devpts are never exclusive, whatever their
    // filesystem; a real port's major stays exclusive even for a node on an ordinary disk.
    for (const Case& c : cases)
        EXPECT_EQ(platform::WantsExclusiveMode(c.major, c.fs), c.exclusive) << c.device;
}

// The simulator's side of a pseudo-terminal, kept open over the engine's restarts.
struct PtyRestart : ::testing::Test {
    void SetUp() override {
        master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(master.Valid());
        ASSERT_EQ(grantpt(master.Get()), 0);
        ASSERT_EQ(unlockpt(master.Get()), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(master.Get(), name, sizeof name), 0);
        slave = name;
        // The engine runs as a user of its own, for whom the exclusive flag counts
        // (root passes it).
        ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
    }

    // 0 when the slave opens for a user other than root, else the errno.
    int OpenAsServiceUser() const {
        if (geteuid() != 0) {
            platform::UniqueFd fd(open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            return fd.Valid() ? 0 : errno;
        }
        const pid_t child = fork();
        if (child == 0) {
            // Group first, since after setuid the child may no longer change it; exit code 200
            // marks a failed switch, otherwise the open's errno or 0.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
            const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            _exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int ExclusiveFlag() const {
        platform::UniqueFd fd(open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        int flag = -1;
        // -1 also when the slave cannot be opened; otherwise TIOCGEXCL stores a nonzero flag when
        // the tty is exclusive.
        if (!fd.Valid() || ioctl(fd.Get(), TIOCGEXCL, &flag) != 0) return -1;
        return flag;
    }

    platform::UniqueFd master;
    std::string slave;
};

TEST_F(PtyRestart, AnEngineKilledOnThePseudoTerminalFindsItAgainAtItsNextStart) {
    for (int start = 1; start <= 3; ++start) {
        std::string error;
        std::unique_ptr<platform::TtyLine> line = platform::TtyLine::Open(slave, &error);
        ASSERT_NE(line, nullptr) << error;
        // While a line holds the slave, the flag must already be clear.
        EXPECT_EQ(ExclusiveFlag(), 0) << "start " << start;
        // A kill closes the descriptor and nothing else.
        line.reset();
        EXPECT_EQ(OpenAsServiceUser(), 0) << "start " << start << ": " << strerror(OpenAsServiceUser());
    }
    std::string error;
    // An empty CTS path opens a PtyLine with no channel; it too must leave the flag clear.
    EXPECT_NE(platform::PtyLine::Open(slave, "", &error), nullptr) << error;
    EXPECT_EQ(ExclusiveFlag(), 0);
}

}  // namespace
