// Asking the drivers about work orders and handing them transactions, in list
// order, and keeping what a driver throws inside the call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver_host.h"
#include "services/database/driverlayer/driver_layer.h"
#include "support/msg_error.h"
#include "tests/support/held_log_lock.h"

namespace driverlayer::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Answers IsJobnoValid per driver file: listed files accept.
ProbeHook AcceptFrom(std::vector<std::string> accepting) {
    // Only IsJobnoValid answers are overridden: a listed file answers 1 and any other file 0.
    // Every other call keeps the driver's own answer.
    return [accepting](const DriverCall& c, int answer) {
        if (c.call != "IsJobnoValid") return answer;
        for (const auto& f : accepting)
            if (f == c.file) return 1;
        return 0;
    };
}

// Three recorder drivers are loaded as a.so, b.so and c.so, in that order. The probe is reset
// afterwards, so tests see only their own calls and not the starts.
class DriverLayerAskTest : public DriverLayerTest {
protected:
    void SetUp() override {
        DriverLayerTest::SetUp();
        for (const char* name : {"a.so", "b.so", "c.so"}) Install("ulx_recorder", name);
        layer_ = std::make_unique<CDriverLayer>(ini_, folder_);
        for (const char* name : {"a.so", "b.so", "c.so"}) layer_->LoadDriver(name);
        ResetProbe();
    }
    // The layer goes first, so its drivers are stopped and released before the base fixture's
    // TearDown runs.
    void TearDown() override {
        layer_.reset();
        DriverLayerTest::TearDown();
    }
    std::unique_ptr<CDriverLayer> layer_;
};

TEST_F(DriverLayerAskTest, TheFirstDriverThatAcceptsAnswersAndTheRestAreNotAsked) {
    // Each case gives the files that accept, the expected answer and the files asked, in order.
    // With b and c accepting, a refuses, b answers with its service name "Recording ULX [b.so]",
    // and c is never asked.
    struct Case {
        std::vector<std::string> accepting;
        std::optional<std::string> answer;
        std::vector<std::string> asked;
    } cases[] = {
        {{}, std::nullopt, {"a.so", "b.so", "c.so"}},
        {{"b.so", "c.so"}, "Recording ULX [b.so]", {"a.so", "b.so"}},
        {{"a.so", "b.so", "c.so"}, "Recording ULX [a.so]", {"a.so"}},
        {{"c.so"}, "Recording ULX [c.so]", {"a.so", "b.so", "c.so"}},
    };
    for (const Case& c : cases) {
        // The probe is reset per case, so `asked` holds only this case's questions.
        ResetProbe();
        SetProbeHook(AcceptFrom(c.accepting));
        EXPECT_EQ(layer_->DriversIsJobnoValid("WO1-2"), c.answer);
        std::vector<std::string> asked;
        for (const DriverCall& call : RecordedCalls()) {
            if (call.call != "IsJobnoValid") continue;
            asked.push_back(call.file);
            EXPECT_THAT(call.texts, ElementsAre("WO1-2"));
        }
        EXPECT_EQ(asked, c.asked);
    }
}

// With an empty driver list, the question yields nullopt and a forward reaches no driver, so the
// probe records nothing.
TEST_F(DriverLayerTest, NoDriversAcceptNothing) {
    CDriverLayer layer(ini_, folder_);
    EXPECT_EQ(layer.DriversIsJobnoValid("WO1"), std::nullopt);
    layer.DriversForwardTransaction({}, true);
    EXPECT_THAT(RecordedCalls(), IsEmpty());
}

// No hook is set here, so the answers are the drivers' own: the refusing one gives nullopt and the
// accepting one its service name.
TEST_F(DriverLayerTest, BuiltInAnswersOfTheAcceptingAndRefusingDrivers) {
    Install("ulx_refuse");
    Install("ulx_accept");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("ulx_refuse.so");
    EXPECT_EQ(layer.DriversIsJobnoValid("X"), std::nullopt);
    layer.LoadDriver("ulx_accept.so");
    EXPECT_EQ(layer.DriversIsJobnoValid("X"), "Accepting ULX [ulx_accept.so]");
}

// Twelve fields, with the part number "PN-77" tenth, between the description "Fluid X" and the two
// amounts.
UlxTransaction SampleTransaction() {
    return {"42", "WO1-2", "240701",  "140309", "17",        "Anna Lund",
            "3",  "5",     "Fluid X", "PN-77",  "12.500000", "20.000000"};
}

TEST_F(DriverLayerTest, ForwardingUsesEachDriversApiLevelInListOrder) {
    Install("ulx_api100", "p100.so");
    Install("ulx_api101", "p101.so");
    Install("ulx_api101v", "v101.so");
    Install("ulx_recorder", "p102.so");
    CDriverLayer layer(ini_, folder_);
    for (const char* f : {"p100.so", "p101.so", "v101.so", "p102.so"}) layer.LoadDriver(f);

    // The eleven-field form that the old call receives has no part number field.
    const std::vector<std::string> eleven = {"42",      "WO1-2",     "240701",   "140309",
                                             "17",      "Anna Lund", "3",        "5",
                                             "Fluid X", "12.500000", "20.000000"};
    // With usePartno, the part number replaces the description at index 8, for example "Fluid X"
    // becomes "PN-77".
    std::vector<std::string> elevenPart = eleven;
    elevenPart[8] = "PN-77";
    const std::vector<std::string> twelve = {"42",      "WO1-2",     "240701",    "140309",
                                             "17",      "Anna Lund", "3",         "5",
                                             "Fluid X", "PN-77",     "12.500000", "20.000000"};
    for (bool usePartno : {false, true}) {
        SCOPED_TRACE(usePartno);
        ResetProbe();
        layer.DriversForwardTransaction(SampleTransaction(), usePartno);
        std::vector<DriverCall> calls = RecordedCalls();
        // Exactly one forward per loaded driver, in load order.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].file + ":" + calls[0].call, "p100.so:ForwardTransaction");
        EXPECT_EQ(calls[1].file + ":" + calls[1].call, "p101.so:ForwardTransaction");
        // Level 101 from GetAPIVersion: the old call although it has the new one.
        EXPECT_EQ(calls[2].file + ":" + calls[2].call, "v101.so:ForwardTransaction");
        // Only the level 102 driver gets ForwardTransaction2. It receives all twelve fields
        // whatever usePartno says, as checked below.
        EXPECT_EQ(calls[3].file + ":" + calls[3].call, "p102.so:ForwardTransaction2");
        for (int i = 0; i < 3; ++i)
            EXPECT_THAT(calls[i].texts, ElementsAreArray(usePartno ? elevenPart : eleven));
        EXPECT_THAT(calls[3].texts, ElementsAreArray(twelve));
    }
    // Forwarding never registers a callback with any driver.
    EXPECT_THAT(CallNames("SetCallback"), IsEmpty());
}

TEST_F(DriverLayerAskTest, WhatADriverThrowsStaysInTheCall) {
    // a.so throws a std::exception on every call, while b.so throws a non-std value (an int) on
    // IsJobnoValid only. Both kinds are kept inside the call and count as a refusal.
    SetProbeHook([](const DriverCall& c, int answer) -> int {
        if (c.file == "a.so") throw std::runtime_error("driver fault");
        if (c.file == "b.so" && c.call == "IsJobnoValid") throw 5;
        return c.call == "IsJobnoValid" ? 1 : answer;
    });
    // a and b count as refusing; c answers.
    EXPECT_EQ(layer_->DriversIsJobnoValid("J"), "Recording ULX [c.so]");
    // Forwarding goes on past the driver that threw.
    ResetProbe();
    // This time only a.so throws, on its forward and later on its StopService.
    SetProbeHook([](const DriverCall& c, int answer) -> int {
        if (c.file == "a.so") throw std::runtime_error("driver fault");
        return answer;
    });
    // Inside a record's handling: the line of the fault never waits for the log writer.
    EXPECT_TRUE(support_test::ReturnsWhileLogLockHeld(
        [&] { layer_->DriversForwardTransaction(SampleTransaction(), false); }))
        << "the forwarding waited for the log writer";
    // a.so's forward is recorded even though it threw, and b and c are still called after it.
    EXPECT_THAT(CallNames(), ElementsAre("a.so:ForwardTransaction2", "b.so:ForwardTransaction2",
                                         "c.so:ForwardTransaction2"));
    // A stop that throws still releases the library.
    layer_->UnloadDriver("a.so");
    // The hook is still set, so StopService throws here, yet the library is unloaded.
    EXPECT_FALSE(IsLibraryLoaded(ProgramPath("a.so")));
    // Each throwing call gives exactly one '*' line. b.so's forward did not throw, so it has no
    // line.
    EXPECT_THAT(LogLines('*'),
                ElementsAre("Ulx: [a.so] IsJobnoValid -> exception thrown by the driver",
                            "Ulx: [b.so] IsJobnoValid -> exception thrown by the driver",
                            "Ulx: [a.so] ForwardTransaction2 -> exception thrown by the driver",
                            "Ulx: [a.so] StopService -> exception thrown by the driver"));
}

// An ExecuteService that throws fails the load with the same text as a missing export.
TEST_F(DriverLayerTest, AStartThatThrowsIsARefusal) {
    std::string path = Install("ulx_recorder", "bad.so");
    SetProbeHook([](const DriverCall& c, int answer) -> int {
        if (c.call == "ExecuteService") throw std::runtime_error("cannot start");
        return answer;
    });
    CDriverLayer layer(ini_, folder_);
    try {
        layer.LoadDriver("bad.so");
        ADD_FAILURE() << "loaded";
    } catch (const support::MsgError& e) {
        EXPECT_EQ(e.Text(), "f[Create ULX] t[This is NOT an ULX1 file]");
    }
    // The refused library is released again. StopService is never called, because the driver never
    // started.
    EXPECT_FALSE(IsLibraryLoaded(path));
    EXPECT_THAT(CallNames("StopService"), IsEmpty());
}

}  // namespace
}  // namespace driverlayer::test
