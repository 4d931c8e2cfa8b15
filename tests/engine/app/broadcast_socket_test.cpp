/*
 * Checks the discovery responder end to end over loopback UDP. Each fixture binds a
 * CBroadcastSocket and opens a plain datagram socket that sends requests to it. Serve waits until
 * the responder is readable and lets it answer, and Receive reads what came back. The tests cover
 * the reply layout, the exact-match rules for the request mark, the length-bounded ReplyTo,
 * refusal of a busy port and the bounds on ComputerName.
 */
#include "engine/app/broadcast_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/fs/unique_fd.h"

namespace {

using engine::CBroadcastSocket;

// A requester on the loopback interface talking to a responder bound to an
// ephemeral port.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(responder.Bind());
        client.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(client.Valid());
        // A 200 ms receive timeout makes Receive return an empty string when no answer comes, so
        // the ignored cases finish instead of blocking.
        timeval timeout{0, 200000};
        ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    void Send(const std::string& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(responder.BoundPort());
        ASSERT_EQ(::sendto(client.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    // Lets the responder handle what arrived (as the main loop does when the
    // socket turns readable) and returns the number of answers.
    int Serve() {
        pollfd p{responder.Fd(), POLLIN, 0};
        // When nothing arrives within a second, OnReceive is not called and Serve reports 0
        // answers.
        if (::poll(&p, 1, 1000) != 1) return 0;
        return responder.OnReceive();
    }
    std::string Receive() {
        char buffer[512];
        ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    // Port 0 lets the system choose the port; BoundPort gives the chosen one, which Send targets.
    CBroadcastSocket responder{"Vantor Engine Pro", 0};
    platform::UniqueFd client;
};

TEST_F(DiscoveryTest, ExactRequestIsAnsweredWithTheNamesAtTheirOffsets) {
    Send(std::string("ENGINEMARK") + '\0');
    EXPECT_EQ(Serve(), 1);
    const std::string reply = Receive();
    const std::string computer = engine::ComputerName();
    // With a 4-character computer name the reply is 12 + 4 + 2 + 17 + 1 = 36 bytes: the 12-byte
    // mark field, the name, its NUL and one more byte, the 17-character product name, and a final
    // NUL.
    ASSERT_EQ(reply.size(), 12 + computer.size() + 2 + 17 + 1);
    EXPECT_EQ(reply.compare(0, 12, std::string("ENGINEMARK\0\0", 12)), 0);
    // A requester finds field 2 at offset 12 and field 3 two bytes after its NUL.
    const char* field2 = reply.data() + 12;
    EXPECT_EQ(std::string(field2), computer);
    const char* field3 = field2 + std::strlen(field2) + 2;
    EXPECT_EQ(std::string(field3), "Vantor Engine Pro");
    EXPECT_EQ(reply.back(), '\0');
}

struct IgnoredCase {
    const char* name;
    std::string datagram;
};

class DiscoveryIgnoredTest : public DiscoveryTest, public ::testing::WithParamInterface<IgnoredCase> {};

// Serve's count is not checked here; the test only requires that no reply reaches the client.
TEST_P(DiscoveryIgnoredTest, OtherDatagramsGetNoAnswer) {
    Send(GetParam().datagram);
    Serve();
    EXPECT_EQ(Receive(), "");
}

// Each case differs from the accepted request by letter case, an extra letter, a short mark, no
// mark at all, or 64 bytes with no NUL; the lambda turns each case's name into the test suffix.
INSTANTIATE_TEST_SUITE_P(Requests, DiscoveryIgnoredTest,
                         ::testing::Values(IgnoredCase{"LowerCase", std::string("enginemark") + '\0'},
                                           IgnoredCase{"Trailing", std::string("ENGINEMARKS") + '\0'},
                                           IgnoredCase{"Short", std::string("ENGINE") + '\0'},
                                           IgnoredCase{"Empty", std::string(1, '\0')},
                                           // 64 bytes and no NUL: never read past the datagram.
                                           IgnoredCase{"Unterminated64", std::string(64, 'E')},
                                           IgnoredCase{"MarkThen54Blanks", "ENGINEMARK" + std::string(54, ' ')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, MarkWithoutNulWithinTheDatagramIsAnswered) {
    Send("ENGINEMARK");
    EXPECT_EQ(Serve(), 1);
    EXPECT_EQ(Receive().substr(0, 10), "ENGINEMARK");
}

// ReplyTo looks only at the count it is given: 10 bytes are exactly the mark, 11 take in the
// trailing X, and 9 cut the mark short.
TEST_F(DiscoveryTest, ReplyLogicReadsOnlyTheGivenLength) {
    const uint8_t request[] = {'E', 'N', 'G', 'I', 'N', 'E', 'M', 'A', 'R', 'K', 'X'};
    EXPECT_FALSE(responder.ReplyTo(request, 10).empty());
    EXPECT_TRUE(responder.ReplyTo(request, 11).empty());
    EXPECT_TRUE(responder.ReplyTo(request, 9).empty());
}

// Binding the port the first socket holds fails, and the unbound socket then answers nothing.
TEST(DiscoveryBindTest, BusyPortIsRefused) {
    CBroadcastSocket first("A", 0);
    ASSERT_TRUE(first.Bind());
    CBroadcastSocket second("B", first.BoundPort());
    EXPECT_FALSE(second.Bind());
    EXPECT_FALSE(second.IsBound());
    EXPECT_EQ(second.OnReceive(), 0);
}

TEST(ComputerNameTest, AtMost15Characters) {
    EXPECT_LE(engine::ComputerName().size(), 15u);
    EXPECT_FALSE(engine::ComputerName().empty());
}

}  // namespace
