// bussim's command interpreter: dispenses started by name and their results.

#include "sim/control.h"

#include <chrono>
#include <string>
#include <thread>

#include "sim/scenario.h"
#include "sim_fixture.h"

namespace {

// A dispense that asks nothing and whose record nobody acknowledges: it ends
// as "record-not-acknowledged" within a few milliseconds of accelerated time.
constexpr char kScenario[] = R"(
[Module reel host]
Type=KVNX310
Address=1000
Points=1

[Dispense quiet]
Module=1000
Point=1
Pin=
JobCheck=none
TankCheck=none
ValveOpenMs=10
ReplyTimeoutMs=30
Retries=0
)";

class ControlTest : public simtest::SimTest {
protected:
    // Runs TakeFinished until a dispense has ended; its lines.
    std::string WaitFinished() {
        for (int i = 0; i < 500; ++i) {
            std::string lines = control->TakeFinished();
            if (!lines.empty()) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    sim::Scenario scenario = sim::ParseScenario(kScenario);
    std::unique_ptr<sim::CControl> control;
};

TEST_F(ControlTest, ResultAnswersNoneWhileARunIsUnderWayAndItsOwnOutcomeAfter) {
    sim::ApplyScenario(*sim, scenario);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, scenario);

    EXPECT_EQ(control->Execute("result quiet"), "result quiet none\n");
    EXPECT_EQ(control->Execute("dispense quiet"), "dispense quiet started\n");
    EXPECT_EQ(WaitFinished(), "result quiet record-not-acknowledged\n");
    EXPECT_EQ(control->Execute("result quiet"), "result quiet record-not-acknowledged\n");

    // A second run of the same dispense: the first run's outcome is not its answer.
    EXPECT_EQ(control->Execute("dispense quiet"), "dispense quiet started\n");
    EXPECT_EQ(control->Execute("result quiet"), "result quiet none\n");
    EXPECT_EQ(WaitFinished(), "result quiet record-not-acknowledged\n");
    EXPECT_EQ(control->Execute("result quiet"), "result quiet record-not-acknowledged\n");
}

TEST_F(ControlTest, UnknownNamesAndCommandsAreErrors) {
    Begin();
    control = std::make_unique<sim::CControl>(*sim, scenario);
    EXPECT_EQ(control->Execute("dispense nothing"), "error: no dispense \"nothing\" in the scenario\n");
    EXPECT_EQ(control->Execute("frobnicate"), "error: unknown command (try help)\n");
}

}  // namespace
