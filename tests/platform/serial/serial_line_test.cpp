/*
 * Tests the serial line layer: ParmrkDecoder, which turns a byte stream where the terminal marks
 * errors with 0xFF prefixes back into data and error items; SocketPairLine, which carries data
 * over one socket and reads CTS from a second; and the pseudo-terminal lines PtyLine and TtyLine.
 * Decode and Show turn fed bytes into compact text, data as hex and errors with a leading "!", so
 * each case compares one string. The socket fixture keeps the peer ends and writes to them as the
 * far side of the line would.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/serial/socket_pair_line.h"
#include "platform/serial/tty_line.h"
#include "tests/fixtures/test_files.h"

namespace {

using platform::LineRx;
using Kind = LineRx::Kind;

// Bytes are fed one at a time; each Feed fills up to two items and returns how many, so the
// decoder carries state from one call to the next.
std::vector<LineRx> Decode(platform::ParmrkDecoder& d, const std::vector<uint8_t>& raw) {
    std::vector<LineRx> out;
    for (uint8_t b : raw) {
        LineRx items[2];
        const int n = d.Feed(b, items);
        out.insert(out.end(), items, items + n);
    }
    return out;
}

std::string Show(const std::vector<LineRx>& items) {
    std::string s;
    for (const LineRx& i : items) {
        char buf[16];
        // A data 0x20 shows as "20 ", a byte 0x34 received with an error as "!34 ".
        snprintf(buf, sizeof buf, "%s%02X ", i.kind == Kind::Data ? "" : "!", i.byte);
        s += buf;
    }
    return s;
}

TEST(ParmrkDecoder, UndoesTheMarkingEvenWhenSplitAcrossReads) {
    // FF FF is one data 0xFF; FF 00 b is b received with an error; 0xFF before any other byte
    // gives both as data; a lone 0xFF yields nothing yet.
    struct Case {
        std::vector<uint8_t> raw;
        const char* expected;
    } cases[] = {
        {{0x20, 0x01, 0x0C}, "20 01 0C "},
        {{0xFF, 0xFF}, "FF "},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "FF FF "},
        {{0x12, 0xFF, 0x00, 0x34, 0x56}, "12 !34 56 "},
        {{0xFF, 0x00, 0x00}, "!00 "},
        {{0xFF, 0x00, 0xFF}, "!FF "},
        {{0xFF, 0x41}, "FF 41 "},  // not a marking: both are data
        {{0xFF}, ""},              // incomplete: held back
    };
    for (const Case& c : cases) {
        platform::ParmrkDecoder d;
        EXPECT_EQ(Show(Decode(d, c.raw)), c.expected) << Show(Decode(d, {}));
    }
    // Every split point of one marked stream gives the same items.
    const std::vector<uint8_t> stream{0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0xFF, 0xFF, 0x02};
    // For each cut from 0 to 9 one decoder gets the first part, then the rest; cut 2, for one,
    // splits inside FF FF, whose first byte must be held until the second comes.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        platform::ParmrkDecoder d;
        auto a = Decode(d, std::vector<uint8_t>(stream.begin(), stream.begin() + cut));
        auto b = Decode(d, std::vector<uint8_t>(stream.begin() + cut, stream.end()));
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(Show(a), "01 FF !07 FF 02 ") << "cut at " << cut;
    }
}

struct SocketPairFixture : ::testing::Test {
    void SetUp() override {
        int d[2], c[2];
        // In each pair, index 0 goes to the line and index 1 stays with the test as the peer; d
        // carries the data, c the CTS channel.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, d), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, c), 0);
        peerData.Reset(d[1]);
        peerCts.Reset(c[1]);
        line = std::make_unique<platform::SocketPairLine>(platform::UniqueFd(d[0]),
                                                          platform::UniqueFd(c[0]));
    }
    void Send(int fd, std::vector<uint8_t> bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::vector<LineRx> ReadAll() {
        std::vector<LineRx> out;
        LineRx items[16];
        pollfd p{line->DataFd(), POLLIN, 0};
        // Stops once the socket stays quiet for 200 ms or a read yields no items.
        while (poll(&p, 1, 200) > 0) {
            bool closed = false;
            size_t n = line->Read(items, 16, &closed);
            out.insert(out.end(), items, items + n);
            if (n == 0) break;
        }
        return out;
    }
    platform::UniqueFd peerData, peerCts;
    std::unique_ptr<platform::SocketPairLine> line;
};

TEST_F(SocketPairFixture, CarriesBytesBothWaysAndCountsFramingErrors) {
    const uint8_t out[] = {0xFF, 0x20, 0xFF};
    ASSERT_TRUE(line->Write(out, sizeof out));
    uint8_t got[8];
    // 0xFF 0x20 0xFF reaches the peer as exactly three bytes: no doubling is done outbound.
    ASSERT_EQ(recv(peerData.Get(), got, sizeof got, 0), 3);  // the PC's bytes go out unescaped
    EXPECT_EQ(got[2], 0xFF);

    // FF FF arrives as a data 0xFF and FF 00 00 as a 0x00 with an error, counted once.
    Send(peerData.Get(), {0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02});
    EXPECT_EQ(Show(ReadAll()), "01 FF !00 02 ");
    EXPECT_EQ(line->FramingErrors(), 1u);
}

TEST_F(SocketPairFixture, CtsFollowsTheChannelAndEachChangeIsTakenOnce) {
    Send(peerCts.Get(), {'1'});
    EXPECT_TRUE(line->IsCtsHigh());
    EXPECT_FALSE(line->TakeCtsChange());  // the first state is no change
    Send(peerCts.Get(), {'0'});
    EXPECT_FALSE(line->IsCtsHigh());     // a caller sees it first ...
    EXPECT_TRUE(line->TakeCtsChange());  // ... and the receive thread still learns of it
    EXPECT_FALSE(line->TakeCtsChange());
    Send(peerCts.Get(), {'1', '0', '1'});
    // Three changes in one burst: one TakeCtsChange reports them and the final state is high.
    EXPECT_TRUE(line->TakeCtsChange());
    EXPECT_TRUE(line->IsCtsHigh());
    peerCts.Reset();  // the publisher is gone: the interface counts as pulled
    EXPECT_FALSE(line->IsCtsHigh());
    EXPECT_TRUE(line->TakeCtsChange());
    EXPECT_EQ(line->CtsFds().size(), 1u);  // the dead socket is no longer polled
}

TEST_F(SocketPairFixture, AReadThatTakesAllThereIsSaysSoAndAFullOneDoesNot) {
    // The receive thread reads again only when a read may have left bytes behind.
    LineRx items[257];
    bool closed = false;
    Send(peerData.Get(), {0x01, 0x02, 0x03});
    pollfd p{line->DataFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(line->Read(items, 257, &closed), 3u);
    EXPECT_TRUE(line->ReadDrained());

    // More than one read holds: the first is full and says nothing of the rest.
    Send(peerData.Get(), std::vector<uint8_t>(300, 0x11));
    size_t got = 0;
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const size_t first = line->Read(items, 257, &closed);
    // 300 bytes against room for 257 items: the first Read returns 256, a full read, so the line
    // cannot say it drained.
    EXPECT_EQ(first, 256u);
    EXPECT_FALSE(line->ReadDrained());
    got += first;
    while (got < 300 && poll(&p, 1, 2000) == 1) got += line->Read(items, 257, &closed);
    EXPECT_EQ(got, 300u);
    EXPECT_TRUE(line->ReadDrained());
    EXPECT_EQ(line->Read(items, 257, &closed), 0u);  // ... and indeed nothing was left
    EXPECT_FALSE(closed);
}

TEST_F(SocketPairFixture, TheChangeDescriptorWakesTheReceiverOnlyForChangesOthersSaw) {
    Send(peerCts.Get(), {'1'});
    EXPECT_TRUE(line->IsCtsHigh());
    // CtsFds()[0] is the descriptor that signals a change a caller saw first; [1] is the CTS
    // socket itself, polled below to wait for the peer's byte.
    const int changeFd = line->CtsFds().at(0);
    auto announced = [&] {
        pollfd p{changeFd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    bool high = false;
    // A change the receive thread finds itself is taken with its state, and
    // leaves nothing to wake it again.
    Send(peerCts.Get(), {'0'});
    pollfd c{line->CtsFds().at(1), POLLIN, 0};
    ASSERT_EQ(poll(&c, 1, 2000), 1);
    EXPECT_TRUE(line->TakeCtsChange(&high));
    EXPECT_FALSE(high);
    EXPECT_FALSE(announced());
    // One a caller saw first is announced until the receive thread takes it.
    Send(peerCts.Get(), {'1'});
    EXPECT_TRUE(line->IsCtsHigh());
    EXPECT_TRUE(announced());
    EXPECT_TRUE(line->TakeCtsChange(&high));
    EXPECT_TRUE(high);
    EXPECT_FALSE(announced());
    EXPECT_FALSE(line->TakeCtsChange(&high));
    EXPECT_TRUE(high);
}

TEST_F(SocketPairFixture, APeerThatHangsUpIsReportedAsClosed) {
    peerData.Reset();
    LineRx items[4];
    bool closed = false;
    // With the peer gone, Read gives no items and sets closed; a Write limited to 50 ms then
    // fails.
    EXPECT_EQ(line->Read(items, 4, &closed), 0u);
    EXPECT_TRUE(closed);
    const uint8_t b = 1;
    EXPECT_FALSE(line->Write(&b, 1, 50));
}

// A pseudo-terminal as the bus simulator offers it, with a CTS channel of our own.
struct PtyFixture : ::testing::Test {
    void SetUp() override {
        // Opened, granted and unlocked so that the slave named by ptsname_r can be opened by the
        // line.
        master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(master.Valid());
        ASSERT_EQ(grantpt(master.Get()), 0);
        ASSERT_EQ(unlockpt(master.Get()), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(master.Get(), name, sizeof name), 0);
        slave = name;
        ctsPath = dir + "/cts";
        listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ctsPath.c_str());
        // The test listens on ctsPath itself, playing the CTS publisher the line connects to.
        ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener.Get(), 2), 0);
    }
    support_test::TempDir temp{"pty"};
    const std::string dir = temp.Path();
    platform::UniqueFd master, listener;
    std::string slave, ctsPath;
};

TEST_F(PtyFixture, ReadsTheLineRawWithDataFFUndoneAndCtsFromTheChannel) {
    // The publisher answers the connection with the current state, low.
    std::thread publisher([&] {
        int c = accept(listener.Get(), nullptr, nullptr);
        const char low = '0';
        send(c, &low, 1, MSG_NOSIGNAL);
        char buf[4];
        recv(c, buf, sizeof buf, 0);  // until the line hangs up
        close(c);
    });
    std::string error;
    auto line = platform::PtyLine::Open(slave, ctsPath, &error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_FALSE(line->IsCtsHigh());

    // 0xFF, LF, CR and NUL must reach the master unchanged.
    const uint8_t toLine[] = {0x12, 0xFF, 0x0A, 0x0D, 0x00};
    ASSERT_TRUE(line->Write(toLine, sizeof toLine));
    uint8_t got[16];
    ssize_t n = 0;
    while (n < 5) {
        ssize_t r = read(master.Get(), got + n, sizeof got - n);
        ASSERT_GT(r, 0);
        n += r;
    }
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5),
              std::vector<uint8_t>(toLine, toLine + 5));  // no output processing

    // Each of these must come out as one data item: no byte is lost or changed by input
    // processing, and 0xFF is not doubled.
    const uint8_t fromLine[] = {0xFF, 0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F};
    ASSERT_EQ(write(master.Get(), fromLine, sizeof fromLine), 7);
    std::vector<LineRx> items;
    // Up to 50 polls of 20 ms each, about a second in all, until seven items are in.
    for (int i = 0; i < 50 && items.size() < 7; ++i) {
        pollfd p{line->DataFd(), POLLIN, 0};
        poll(&p, 1, 20);
        LineRx buf[16];
        bool closed = false;
        size_t k = line->Read(buf, 16, &closed);
        items.insert(items.end(), buf, buf + k);
    }
    EXPECT_EQ(Show(items), "FF 0D 0A 03 11 13 7F ");
    // Closing the line hangs up the channel, which ends the publisher's recv so the join returns.
    line.reset();
    publisher.join();
}

TEST_F(PtyFixture, APtyWithoutChannelHasCtsAlwaysHighAndOpensOnlyOnce) {
    std::string error;
    auto line = platform::TtyLine::Open(slave, &error);
    ASSERT_NE(line, nullptr) << error;
    // Without a CTS channel the line reports CTS high, offers no descriptors to poll and no poll
    // interval.
    EXPECT_TRUE(line->IsCtsHigh());
    EXPECT_TRUE(line->CtsFds().empty());
    EXPECT_EQ(line->CtsPollIntervalMs(), 0);
    if (geteuid() != 0) {  // exclusive use does not bind root
        // A second open of the same slave fails while the first line holds it.
        EXPECT_EQ(platform::TtyLine::Open(slave, &error), nullptr);
    }
}

}  // namespace
