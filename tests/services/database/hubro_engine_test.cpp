// Hubro.so against an engine in its own process (the fake engine's class,
// registered in-process as the engine registers its own): the mapping of
// 0x2999, the answers the modules get, keep-alive, stop and refusal.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engineclient/engine_link.h"
#include "hubro_plugin_fixture.h"
#include "platform/com/task_memory.h"
#include "services/database/service_link.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using hubro_test::Cat;
using hubro_test::Contains;
using hubro_test::Field;
using hubro_test::ThreadCount;
using hubro_test::TransactionFrame;
using hubro_test::ValidationFrame;

// SetUp registers the fake engine's class factory in-process as CLSID_Engine before any test loads
// the service, so the plugin's engine connection lands on state_. TearDown unloads the plugin
// first, then revokes the class and flushes RPC.
class HubroEngineTest : public hubro_test::HubroPluginFixture {
protected:
    void SetUp() override {
        HubroPluginFixture::SetUp();
        state_ = std::make_shared<fake::FakeEngineState>();
        factory_ = fake::MakeFakeEngine(state_);
        ASSERT_EQ(platform::RegisterClassObject(platform::CLSID_Engine, factory_.Get(),
                                                platform::CLSCTX_INPROC_SERVER, &cookie_),
                  platform::S_OK);
        WriteIni();
    }
    void TearDown() override {
        Unload();
        platform::RevokeClassObject(cookie_);
        platform::FlushRpc();
    }

    // Hands one frame to the service through the fake engine and returns each reply the service
    // wrote, one byte vector per reply.
    std::vector<std::vector<uint8_t>> Deliver(const std::vector<uint8_t>& frame) {
        return fake::DeliverFrame(*state_, frame.data());
    }

    // The system database the service reaches, empty: every check refuses.
    vantor::testing::TempDatabase db_;
    std::shared_ptr<fake::FakeEngineState> state_;
    platform::ComPtr<platform::IClassFactory> factory_;
    uint32_t cookie_ = 0;
};

// Replies compared byte for byte: kAck for the transaction frame and for the bare 0x0D frame,
// kRefused for each validation that the empty database turns down.
const std::vector<uint8_t> kAck{0x00, 0x00, 0x04, 0x04};
const std::vector<uint8_t> kRefused{0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x08};

// Load and ExecuteService map 0x2999. Each of the five validation kinds is answered kRefused and
// the transaction frame kAck, and after StopService the mapping is gone.
TEST_F(HubroEngineTest, ServiceMapsItsAddressAndAnswersEveryRequestKind) {
    ASSERT_TRUE(Load());
    ASSERT_EQ(Fn<int()>("ExecuteService")(), 1);
    ASSERT_TRUE(fake::ClientMapping(*state_, 0x2999));

    const std::vector<uint8_t> requests[] = {
        ValidationFrame(0x0B, Field("1234")),
        ValidationFrame(0x0A, Field("WO1")),
        ValidationFrame(0x0D, Cat({{1}, Field("WO1"), {0}})),
        ValidationFrame(0x0C, Cat({{1, 0}, {0x34, 0x12, 0, 0}, std::vector<uint8_t>(10, 0)})),
        ValidationFrame(0x0E, Cat({{1}, Field("WO1"), {0x00, 0x00, 0x48, 0x42}, {0}})),
    };
    for (const auto& request : requests) {
        EXPECT_EQ(Deliver(request), std::vector<std::vector<uint8_t>>{kRefused});
    }
    EXPECT_EQ(Deliver(TransactionFrame()), std::vector<std::vector<uint8_t>>{kAck});
    EXPECT_EQ(Deliver(ValidationFrame(0x0D, Field("WO1"))),
              std::vector<std::vector<uint8_t>>{kAck});

    Fn<void()>("StopService")();
    EXPECT_FALSE(fake::ClientMapping(*state_, 0x2999));
    // Reads the fake engine's ping counter, which only needs to have moved once between start and
    // stop.
    EXPECT_GE(state_->pings.load(), 1);  // the keep-alive pings as soon as it starts
    Unload();

    std::vector<std::string> lines = Log();
    // The dispatcher logs every request kind with the C locale, each one at least once.
    for (const char* kind : {"UserValidation", "JobValidation", "JobValidation2", "TankValidation",
                             "TankValidation2", "Forward transaction"}) {
        EXPECT_TRUE(Contains(lines, std::string("c-HubroS: cb[") + kind + "] locale[C]")) << kind;
    }
    EXPECT_TRUE(Contains(lines, "*-HubroS: cb[Unknown callback] locale[C]"));
    EXPECT_TRUE(Contains(lines, "*-HubroS-ITV: Tank[1] type[LEVEL_NONE] rvolume[12.34] -> NOTVALID"));
    EXPECT_FALSE(Contains(lines, "1234]"));  // the PIN, never in clear
    EXPECT_TRUE(Contains(lines, " is unloaded"));
}

// Compares the process thread count: starting adds at least one thread, and stopping and unloading
// must bring the count back exactly, so the keep-alive thread has to be joined, not left running.
TEST_F(HubroEngineTest, StopJoinsTheKeepAliveThread) {
    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    ASSERT_EQ(Fn<int()>("ExecuteService")(), 1);
    EXPECT_GT(ThreadCount(), threadsBefore);
    Fn<void()>("StopService")();
    Unload();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// A second engine client maps 0x2999 first, with a sink that accepts every frame. ExecuteService
// then returns 0, leaves no thread behind and logs the refused registration.
TEST_F(HubroEngineTest, AnotherClientHoldingTheAddressMakesTheStartRefuse) {
    platform::ComPtr<platform::IEngineLink> other =
        ConnectEngine(nullptr, dir_.File("Vantoris.ini"));
    ASSERT_TRUE(other);
    class NullSink final : public platform::ComObject<NullSink, platform::IEngineSink> {
    public:
        platform::HRESULT Reserved() override { return platform::S_OK; }
        platform::HRESULT OnFrame(uint8_t, const uint8_t*, uint8_t*, uint8_t*) override {
            return platform::S_OK;
        }
    };
    auto sink = platform::MakeCom<NullSink>();
    ASSERT_EQ(other->MapAddress(0x2999, 0, sink.Get()), platform::S_OK);

    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    EXPECT_EQ(Fn<int()>("ExecuteService")(), 0);
    Unload();
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_TRUE(Contains(
        Log(), "*-HubroS: ExecuteService -> e[Could not register the service address 2999]"));
    // Unmaps the other client by mapping address 0 with no sink.
    other->MapAddress(0, 0, nullptr);
}

// The properties interface of the engine of this PC, for the tank worker.
TEST_F(HubroEngineTest, EnginePropertiesConnectToTheLocalEngine) {
    // The returned text is allocated by the callee and must be freed with TaskFree; the fake
    // engine answers "2001/rv" with "1.07".
    platform::ComPtr<platform::IEngineProperties> properties = ConnectEngineProperties();
    ASSERT_TRUE(properties);
    char* text = nullptr;
    EXPECT_EQ(properties->GetProperties("2001/rv", &text), platform::S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1.07");
    platform::TaskFree(text);
}

// With VANTOR_RUNDIR set to an empty temporary folder no engine is reached, and
// ConnectEngineProperties gives a null pointer.
TEST(HubroEngineProperties, NoEngineGivesNull) {
    hubro_test::TempDir dir;
    ::setenv("VANTOR_RUNDIR", dir.Path().c_str(), 1);
    EXPECT_FALSE(ConnectEngineProperties());
}

}  // namespace
