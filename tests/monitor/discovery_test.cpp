// The discovery's requester: the reply parser on hand-made datagrams, and a
// round trip against the engine's own responder on the loopback interface.

#include "monitor/discovery.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/app/broadcast_socket.h"
#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/test_files.h"

namespace {

using monitor::DiscoveredEngine;

std::optional<DiscoveredEngine> Parse(const std::string& datagram) {
    return monitor::ParseDiscoveryReply(reinterpret_cast<const uint8_t*>(datagram.data()),
                                        datagram.size(), "10.0.0.5");
}

TEST(DiscoveryReply, OnlyTheMarkAndFieldsInsideTheDatagramGiveAnEngine) {
    using namespace std::string_literals;
    // Each datagram uses the s suffix so the NULs inside it stay in the string; the cases show a
    // missing NUL refused after the name but accepted after the version, and a 244-byte name
    // without end giving no engine.
    struct Case {
        const char* what;
        std::string datagram;
        std::optional<DiscoveredEngine> expected;
    } cases[] = {
        {"exact", "ENGINEMARK\0\0WS01\0\0Vantor Engine PRO\0"s,
         DiscoveredEngine{"WS01", "Vantor Engine PRO", "10.0.0.5"}},
        {"empty name", "ENGINEMARK\0\0\0\0V\0"s, DiscoveredEngine{"", "V", "10.0.0.5"}},
        {"lower-case mark", "enginemark\0\0WS01\0\0V\0"s, std::nullopt},
        {"wrong mark", "ENGINEMARKX\0\0WS01\0\0V\0"s, std::nullopt},
        {"mark alone", "ENGINEMARK"s, std::nullopt},
        {"mark and its NUL", "ENGINEMARK\0"s, std::nullopt},
        // Without the filler the fields are read two bytes on, as the format says.
        {"missing filler", "ENGINEMARK\0WS01\0\0V1\0"s, DiscoveredEngine{"S01", "V1", "10.0.0.5"}},
        {"missing version", "ENGINEMARK\0\0WS01\0"s, std::nullopt},
        {"name without NUL", "ENGINEMARK\0\0WS01"s, std::nullopt},
        {"version without NUL", "ENGINEMARK\0\0WS01\0\0Vers"s,
         DiscoveredEngine{"WS01", "Vers", "10.0.0.5"}},
        {"overlong name", "ENGINEMARK\0\0"s + std::string(244, 'N'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto engine = Parse(c.datagram);
        // Presence is asserted first so a mismatch ends the case before the line below
        // dereferences an empty optional.
        ASSERT_EQ(engine.has_value(), c.expected.has_value());
        if (engine) {
            EXPECT_EQ(*engine, *c.expected);
        }
    }
}

// Nothing is written to the ini at first, so the first three reads give the defaults;
// BroadcastPort under Net then changes only the port.
TEST(DiscoveryTarget, ThePortComesFromTheSystemIniAsTheResponderReadsIt) {
    support_test::TempDir dir;
    const std::string ini = dir.File("Vantoris.ini");
    EXPECT_EQ(monitor::DiscoveryTargetFromIni(ini).port, 991);
    EXPECT_EQ(monitor::DiscoveryTargetFromIni(ini).address, "255.255.255.255");
    EXPECT_EQ(monitor::DiscoveryTargetFromIni(ini).waitMs, 750);
    platform::Ini::WriteString("Net", "BroadcastPort", "9991", ini);
    EXPECT_EQ(monitor::DiscoveryTargetFromIni(ini).port, 9991);
}

// The engine's responder answering on its own thread.
class CResponder {
public:
    // Port 0 lets the system choose, and Port() reads back the port bound; each poll waits at most
    // 20 ms, so a stop request is seen soon after it is made.
    CResponder() : socket_("Vantor Engine PRO", 0) {
        bound_ = socket_.Bind();
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd p{socket_.Fd(), POLLIN, 0};
                if (::poll(&p, 1, 20) == 1) socket_.OnReceive();
            }
        });
    }
    bool Bound() const { return bound_; }
    uint16_t Port() const { return socket_.BoundPort(); }

private:
    engine::CBroadcastSocket socket_;
    bool bound_ = false;
    // Declared after socket_, so it is destroyed first: the jthread's destructor requests a stop
    // and joins before the socket it polls goes away.
    std::jthread thread_;
};

// The one reply must carry this computer's name, the version the socket was built with, and the
// loopback address it came from.
TEST(DiscoverEngines, TheEnginesResponderOnLoopbackGivesOneEngine) {
    CResponder responder;
    ASSERT_TRUE(responder.Bound());
    const auto engines = monitor::DiscoverEngines({"127.0.0.1", responder.Port(), 750});
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0].name, engine::ComputerName());
    EXPECT_EQ(engines[0].version, "Vantor Engine PRO");
    EXPECT_EQ(engines[0].address, "127.0.0.1");
}

TEST(DiscoverEngines, WithoutAResponderTheListIsEmpty) {
    EXPECT_TRUE(monitor::DiscoverEngines({"127.0.0.1", engine_test::FreeUdpPort(), 750}).empty());
    EXPECT_TRUE(monitor::DiscoverEngines({"not an address", 991, 0}).empty());
}

}  // namespace
