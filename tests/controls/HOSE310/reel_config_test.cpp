// The reel control's staged reads of its point's settings, against the
// simulated reel host behind the engine double: the cycles they come at, a
// failed stage coming back, the port kinds and the tank colour.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/framework/tank_colours.h"
#include "engineclient/engine_link.h"
#include "platform/bytes/little_endian.h"
#include "tests/controls/HOSE310/reel_test_support.h"
#include "tests/controls/framework/poll_test_support.h"

namespace {

using reel_test::kHost;

// The items a stage reads, as selectors of the requests sent.
std::vector<uint16_t> Selectors(const std::vector<std::vector<uint8_t>>& frames, size_t from) {
    std::vector<uint16_t> out;
    for (size_t i = from; i < frames.size(); ++i)
        out.push_back(static_cast<uint16_t>(frames[i][4] | frames[i][5] << 8));
    return out;
}

sim::SettingValue Float(float value, const char* format = "%.2f") {
    sim::SettingValue v;
    v.type = sim::kSettingFloat;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    platform::WriteLe32(v.raw.data(), bits);
    v.format = format;
    return v;
}

sim::SettingValue Word(uint32_t value) {
    sim::SettingValue v;
    v.type = sim::kSettingWord;
    platform::WriteLe32(v.raw.data(), value);
    return v;
}

class ReelConfigTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    std::unique_ptr<hose::CHose310Ctrl> Control(int port) {
        auto c = std::make_unique<hose::CHose310Ctrl>();
        c->SetAddress(kHost);
        c->SetPort(static_cast<int16_t>(port));
        c->SetRPName("KVNX310");
        return c;
    }
    // OnPoll for the cycles from..to with a link of its own.
    void Poll(hose::CHose310Ctrl& c, int from, int to) {
        ComPtr<IEngineLink> link = ConnectEngine();
        ASSERT_TRUE(link);
        for (int cycle = from; cycle <= to; ++cycle) c.OnPoll(link.Get(), cycle);
    }
    std::vector<std::vector<uint8_t>> Requests() { return host_.Engine().Requests(); }

    reel_test::CReelHost host_{"Type=KVNX310\nPoints=2\nPoint1.Reel=7\nPoint1.Tank=3\n"};
};

TEST_F(ReelConfigTest, StagesReadAtCycles1To6EachOnce) {
    auto c = Control(1);
    Poll(*c, 0, 0);
    EXPECT_TRUE(Requests().empty());
    Poll(*c, 1, 1);
    EXPECT_EQ(Selectors(Requests(), 0), (std::vector<uint16_t>{0x0100}));
    EXPECT_EQ(c->Config().ReelNumber(), 7u);
    EXPECT_EQ(c->Config().Kind(), "");  // a metered point until read
    Poll(*c, 2, 4);
    EXPECT_EQ(Requests().size(), 1u);
    // Cycle 5: the database address, then the kind in the same call.
    Poll(*c, 5, 5);
    EXPECT_EQ(Selectors(Requests(), 1), (std::vector<uint16_t>{0x0107, 0x0104}));
    EXPECT_EQ(c->Config().DatabaseAddress(), 0x2999u);
    EXPECT_EQ(c->Config().Kind(), "328.00");
    Poll(*c, 6, 6);
    EXPECT_EQ(Selectors(Requests(), 3), (std::vector<uint16_t>{0x0109}));
    EXPECT_EQ(c->Config().TankNumber(), 3u);
    EXPECT_FALSE(c->Config().Colour());
    // Read once for the life of the control.
    Poll(*c, 7, 130);
    EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(ReelConfigTest, AFailedStageWaitsForItsNextChanceAndStopsTheLaterOnes) {
    auto c = Control(1);
    sim::RequestDrop drop(1);
    drop.selector = 0x0100;
    host_.Module().DropRequests(drop);
    Poll(*c, 1, 60);
    EXPECT_FALSE(c->Config().ReelNumber());
    EXPECT_EQ(c->Config().DatabaseAddress(), 0x2999u);
    Poll(*c, 61, 61);
    EXPECT_EQ(c->Config().ReelNumber(), 7u);

    // A failing database address read leaves the kind and the tank's colour for later.
    auto d = Control(2);
    drop.selector = 0x0207;
    host_.Module().DropRequests(drop);
    const size_t before = Requests().size();
    Poll(*d, 5, 5);
    EXPECT_EQ(Selectors(Requests(), before), (std::vector<uint16_t>{0x0207}));
    EXPECT_FALSE(d->Config().DatabaseAddress());
    EXPECT_EQ(d->Config().Kind(), "");
    Poll(*d, 6, 65);
    EXPECT_EQ(d->Config().DatabaseAddress(), 0x2999u);
    EXPECT_EQ(d->Config().Kind(), "328.00");
}

TEST_F(ReelConfigTest, PortKindsFromThePulsesPerUnit) {
    struct Case {
        int port;
        sim::SettingValue own, port3;
        std::string kind;
    };
    const Case cases[] = {
        {4, Word(65535), Float(328), "NB"},
        {4, Word(0), Word(0), "I"},
        {4, Float(65535), Float(0), "I"},
        {2, Float(0), Float(328), "I"},
        {2, Float(0.5f), Float(0), "0.50"},
        {3, Word(65535), Word(1), "I"},  // NB is for port 4 alone
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.kind + " on port " + std::to_string(cs.port));
        host_.Module().SetSetting(static_cast<uint16_t>(cs.port << 8 | 4), cs.own);
        if (cs.port != 3) host_.Module().SetSetting(0x0304, cs.port3);
        auto c = Control(cs.port);
        const size_t before = Requests().size();
        Poll(*c, 5, 5);
        EXPECT_EQ(c->Config().Kind(), cs.kind);
        // Port 4 reads port 3's pulses per unit first.
        const auto read = Selectors(Requests(), before);
        EXPECT_EQ(read.size(), cs.port == 4 ? 3u : 2u);
        if (cs.port == 4) {
            EXPECT_EQ(read[1], 0x0304);
        }
    }
}

TEST_F(ReelConfigTest, TheColourComesTheCycleAfterItIsPublished) {
    auto c = Control(1);
    Poll(*c, 0, 7);
    EXPECT_FALSE(c->Config().Colour());
    controls::SetTankColour(0x2999, 3, controls::RGB(0x10, 0x80, 0xF0));
    const size_t before = Requests().size();
    Poll(*c, 8, 8);
    EXPECT_EQ(c->Config().Colour(), controls::RGB(0x10, 0x80, 0xF0));
    EXPECT_EQ(Requests().size(), before);  // no read for it
    // A value that is no number is black, and found.
    controls::SetTankColourText(controls::TankColourName(0x2999, 2), "green");
    auto d = Control(2);
    Poll(*d, 0, 6);
    EXPECT_EQ(d->Config().Colour(), 0u);
}

TEST_F(ReelConfigTest, ConnectorGroupsAndOtherPortsReadNothing) {
    for (int port : {13, 14, 0, 5}) {
        auto c = Control(port);
        Poll(*c, 0, 70);
        c->OnPoll(nullptr, 0);
    }
    EXPECT_TRUE(Requests().empty());
}

// The whole chain on the poll thread: the reads follow the engine connection
// by 1, 5 and 6 seconds, and the stage that failed comes back a minute later.
TEST_F(ReelConfigTest, OnThePollThreadTheReadsComeSecondsAfterTheConnection) {
    platform::ScopedClockOverride clock;
    sim::RequestDrop drop(1);
    drop.selector = 0x0100;
    host_.Module().DropRequests(drop);
    auto c = Control(1);
    c->OnCreate();
    auto run = [&](int64_t until) {
        controls_test::RunUntil(clock.Fake(), {c->PollThread()}, until);
    };
    // Connected at 600 ms: cycle n at 600 + n * 1000.
    run(1600 + 500);
    EXPECT_EQ(Selectors(Requests(), 0), (std::vector<uint16_t>{0x0100}));
    EXPECT_FALSE(c->Config().ReelNumber());
    run(6600 + 500);
    EXPECT_EQ(Selectors(Requests(), 1), (std::vector<uint16_t>{0x0107, 0x0104, 0x0109}));
    run(61600 - 500);
    EXPECT_EQ(Requests().size(), 4u);
    run(61600 + 500);
    EXPECT_EQ(c->Config().ReelNumber(), 7u);
    c->OnClose();
}

}  // namespace
