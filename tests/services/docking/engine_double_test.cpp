// The engine double the docking tests download through: a request or a reply
// that a pause of the simulator's line thread cuts (as a starved test machine
// makes it, and as the engine would hear it) is asked for again, not taken for
// a module that does not answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engineclient/bus_frame.h"
#include "tests/fixtures/fake_engine/engine_double.h"

namespace {

// The line thread stops for 80 ms in the observer of the sixth byte one
// station sends (the PC's sync counts): once, in the first request or reply.
struct CutCase {
    const char* name;
    int pausedSource;
};

TEST(SimEngineBusTest, AFrameCutByAPauseIsAskedForAgain) {
    const CutCase cases[] = {
        {"reply paused", 0x2000},
        {"request paused", sim::kSourcePc},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> sent = 0;
        std::atomic<int> stalls = 0;
        fake::SimEngineBus bus;  // stops its line thread before the counters go
        bus.Sim().AddModule("QA410", 0x2000);
        bus.Sim().SetByteObserver([&](const sim::LineByte& b) {
            if (b.flags & sim::kFlagStall) {
                EXPECT_EQ(b.source, c.pausedSource);
                ++stalls;
            } else if (b.source == c.pausedSource && ++sent == 6) {
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
        });
        uint8_t request[kRequest12Length];
        BuildRequest12(request, 0x2000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
        const auto reply = bus.Transact(request, true);
        ASSERT_TRUE(reply);
        ASSERT_GT(reply->size(), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data()) + 3), "QA410");
        EXPECT_EQ(stalls, 1);
    }
}

}  // namespace
