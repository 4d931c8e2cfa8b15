// The engine double the docking tests download through: a reply that a pause
// of the simulator's line thread cuts (as a starved test machine makes it, and
// as the engine would hear it) is asked for again, not taken for a module that
// does not answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engineclient/bus_frame.h"
#include "tests/fixtures/fake_engine/engine_double.h"

namespace {

TEST(SimEngineBusTest, AReplyCutByAPauseIsAskedForAgain) {
    fake::SimEngineBus bus;
    bus.Sim().AddModule("QA410", 0x2000);
    std::atomic<int> replyBytes = 0;
    std::atomic<int> stalls = 0;
    bus.Sim().SetByteObserver([&](const sim::LineByte& b) {
        if (b.flags & sim::kFlagStall)
            ++stalls;
        else if (b.source == 0x2000 && ++replyBytes == 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(80));  // once: the first reply
    });
    uint8_t request[kRequest12Length];
    BuildRequest12(request, 0x2000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    const auto reply = bus.Transact(request, true);
    ASSERT_TRUE(reply);
    ASSERT_GT(reply->size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data()) + 3), "QA410");
    EXPECT_EQ(stalls, 1);
    bus.Sim().SetByteObserver(nullptr);
}

}  // namespace
