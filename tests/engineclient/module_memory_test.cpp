// Module requests and module memory in 16-byte blocks, with the PC-wide mutex
// held over the whole call.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/log/log_hook.h"
#include "platform/sync/event.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/temp_rundir.h"

using namespace platform;

namespace {

// Helper binary started as a child process: "mutex-hold" takes the PC-wide mutex and reports
// LOCKED, and "mutex-try" reports BUSY or FREE.
const std::string kServer = std::string(VANTOR_TEST_BINARY_DIR) + "/fake_engine_server";

class ModuleMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_shared<fake::FakeEngineState>();
    // Each byte is i * 7 cut to eight bits, so neighbouring bytes differ and a read or merge from
    // the wrong offset shows up in the comparisons.
    for (size_t i = 0; i < sizeof state_->memory; ++i) state_->memory[i] = static_cast<uint8_t>(i * 7);
    factory_ = fake::MakeFakeEngine(state_);
    // Registering the fake factory makes the GetClassObject call below hand it back; cookie_ is
    // kept so TearDown can revoke it.
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), CLSCTX_INPROC_SERVER, &cookie_), S_OK);
    ComPtr<IClassFactory> f;
    GetClassObject(CLSID_Engine, CLSCTX_SERVER, nullptr, IClassFactory::kIID, f.ReceiveVoid());
    f->CreateInstance(nullptr, IEngineLink::kIID, engine_.ReceiveVoid());
  }
  void TearDown() override {
    // The engine is released before its class object is revoked.
    engine_.Reset();
    RevokeClassObject(cookie_);
    FlushRpc();
  }
  // (selector, command, value) of every request the engine sent.
  std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> Sent() {
    std::lock_guard lock(state_->m);
    std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> v;
    // Each recorded frame is decoded to its selector, its command byte at offset 6 and its 32-bit
    // value. The list is cleared, so each call returns only the requests since the previous call.
    for (auto& f : state_->requests) v.emplace_back(BusFrame::Selector(f.data()), f[6], BusFrame::Value32(f.data()));
    state_->requests.clear();
    return v;
  }

  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_;
  ComPtr<IClassFactory> factory_;
  ComPtr<IEngineLink> engine_;
  uint32_t cookie_ = 0;
};

using Req = std::tuple<uint16_t, uint8_t, uint32_t>;

// The first block starts at the given address and is not aligned down: 20 bytes at 0x7F8 take a
// block at 0x7F8 and one at 0x7F8 + 16 = 0x808, which supplies bytes 0x808 to 0x80B. A zero length
// sends no request and still returns MODULE_OK.
TEST_F(ModuleMemory, ReadGoesInBlocksFromTheGivenAddress) {
  uint8_t buf[20];
  // The 0xEE fill makes any byte the read leaves unfilled fail the comparison below.
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(ReadModuleMemory(engine_.Get(), fake::kFakeModule, 0x7F8, buf, 20), MODULE_OK);
  EXPECT_EQ(Sent(), (std::vector<Req>{{0x0802, 0x0A, 0x7F8}, {0x0802, 0x0A, 0x808}}));
  EXPECT_EQ(0, std::memcmp(buf, state_->memory + 0x7F8, 20));
  EXPECT_EQ(ReadModuleMemory(engine_.Get(), fake::kFakeModule, 0x7F8, buf, 0), MODULE_OK);
  EXPECT_TRUE(Sent().empty());
}

// Four bytes at 0x0E touch block 0x00 (bytes 0x0E and 0x0F) and block 0x10 (bytes 0x10 and 0x11).
// Each block is read once and then written once. A write request carries the block's first four
// bytes little-endian: for block 0x10 these are 0xA3, 0xA4 and the old bytes 18 and 19.
TEST_F(ModuleMemory, UnalignedWriteMergesEachTouchedBlockOnce) {
  uint8_t before[32];
  std::memcpy(before, state_->memory, 32);
  const uint8_t data[] = {0xA1, 0xA2, 0xA3, 0xA4};
  ASSERT_EQ(WriteModuleMemory(engine_.Get(), fake::kFakeModule, 0x0E, data, 4), MODULE_OK);
  EXPECT_EQ(Sent(), (std::vector<Req>{{0x0802, 0x0A, 0x00},
                                      {0x0802, 0x0B, platform::ReadLe32(before)},  // the block's first bytes as read
                                      {0x0802, 0x0A, 0x10},
                                      {0x0802, 0x0B, 0xA4A3u | (uint32_t{before[18]} << 16) |
                                                         (uint32_t{before[19]} << 24)}}));
  uint8_t expected[32];
  std::memcpy(expected, before, 32);
  // Only bytes 14 to 17 change; the rest of both blocks keeps what was read.
  std::memcpy(expected + 14, data, 4);
  EXPECT_EQ(0, std::memcmp(state_->memory, expected, 32));
}

TEST_F(ModuleMemory, AnswersOfTheWrongLengthOrNoneFail) {
  uint8_t buf[16];
  // With this flag the fake answers memory requests with a reply of the wrong length, and both the
  // read and the write then fail. Module 0x5555 gets no answer at all.
  state_->shortMemoryReplies = true;
  EXPECT_EQ(ReadModuleMemory(engine_.Get(), fake::kFakeModule, 0, buf, 16), MODULE_FAILED);
  EXPECT_EQ(WriteModuleMemory(engine_.Get(), fake::kFakeModule, 0, buf, 16), MODULE_FAILED);
  state_->shortMemoryReplies = false;
  EXPECT_EQ(ReadModuleMemory(engine_.Get(), 0x5555, 0, buf, 16), MODULE_FAILED);
  uint8_t reply[256];
  EXPECT_EQ(SendBusCommand(engine_.Get(), 0x5555, 0x0802, 0x14, 0, reply), MODULE_FAILED);
  EXPECT_EQ(SendBusCommand(engine_.Get(), fake::kFakeModule, 0x0802, 0x14, 0, reply), MODULE_OK);
}

TEST_F(ModuleMemory, RequestsAddressChangeAndSettings) {
  uint8_t reply[256];
  const uint8_t block[16] = {'H', 'e', 'l', 'l', 'o'};
  // The 24-byte frame carries the 16-byte block from offset 7, so 'H' lands at byte 7.
  ASSERT_EQ(SendBusCommand24(engine_.Get(), fake::kFakeModule, 0x0220, 0x03, block, reply), MODULE_OK);
  ASSERT_EQ(SendSetAddress(engine_.Get(), 0x2002, fake::kFakeModule), MODULE_OK);
  CModuleSetting setting(engine_.Get(), fake::kFakeModule, 0x0801);
  // LastResult is -1 until Set has been called.
  EXPECT_EQ(setting.LastResult(), -1);
  EXPECT_EQ(setting.Set(0x12345678), MODULE_OK);
  EXPECT_EQ(setting.LastResult(), MODULE_OK);
  std::lock_guard lock(state_->m);
  ASSERT_EQ(state_->requests.size(), 3u);
  EXPECT_EQ(state_->requests[0].size(), 24u);
  EXPECT_EQ(state_->requests[0][7], 'H');
  EXPECT_EQ(BusFrame::Selector(state_->requests[1].data()), 0x0800);
  EXPECT_EQ(BusFrame::Value32(state_->requests[1].data()), 0x2002u);
  // Set(0x12345678) sends only 0x5678. That the total is three requests shows Set sends exactly
  // one.
  EXPECT_EQ(BusFrame::Value32(state_->requests[2].data()), 0x5678u);  // the low 16 bits
}

TEST(ModuleMemoryNoEngine, EveryOperationReturnsOneWithoutTakingTheMutex) {
  testing_support::TempRunDir dir;
  // Another program holds the mutex: an operation that took it would hang.
  testing_support::ChildProcess holder({kServer, "mutex-hold"});
  // Waiting for LOCKED makes sure the mutex is held before any call below.
  ASSERT_EQ(holder.ReadLine(), "LOCKED");
  uint8_t buf[16] = {}, reply[256];
  EXPECT_EQ(ReadModuleMemory(nullptr, 0x2001, 0, buf, 16), MODULE_NO_ENGINE);
  EXPECT_EQ(WriteModuleMemory(nullptr, 0x2001, 0, buf, 16), MODULE_NO_ENGINE);
  EXPECT_EQ(SendBusCommand(nullptr, 0x2001, 0x0802, 0x14, 0, reply), MODULE_NO_ENGINE);
  EXPECT_EQ(SendBusCommand24(nullptr, 0x2001, 0x0802, 0x1E, buf, reply), MODULE_NO_ENGINE);
  EXPECT_EQ(SendSetAddress(nullptr, 0x2002, 0x2001), MODULE_NO_ENGINE);
  CModuleSetting s(nullptr, 0x2001, 0x0801);
  EXPECT_EQ(s.Set(1), MODULE_NO_ENGINE);
}

// Where the PC-wide lock cannot be taken (here its lock file is a folder,
// as when the runtime folder is not usable), nothing is read or written and
// the reason is logged.
std::vector<std::string> g_platformLines;

TEST_F(ModuleMemory, WithoutTheMutexNothingIsReadOrWritten) {
  std::filesystem::create_directory(dir_.Path() + "/" + kModuleMemoryMutex + ".lock");
  g_platformLines.clear();
  // Lines go to a global because the hook's lambda captures nothing.
  LogHook previous = SetLogHook([](char, const char* text) { g_platformLines.emplace_back(text); });
  uint8_t buf[16] = {};
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(ReadModuleMemory(engine_.Get(), fake::kFakeModule, 0x10, buf, sizeof buf), MODULE_FAILED);
  EXPECT_EQ(WriteModuleMemory(engine_.Get(), fake::kFakeModule, 0x10, data, sizeof data), MODULE_FAILED);
  // The earlier hook is put back before the checks, so later logging reaches it again.
  SetLogHook(previous);
  EXPECT_TRUE(Sent().empty());
  auto has = [](const std::string& text) {
    return std::any_of(g_platformLines.begin(), g_platformLines.end(),
                       [&](const std::string& l) { return l == text; });
  };
  EXPECT_TRUE(has("Module memory of [2001] not read: the lock \"MonitoringSystemPXDataCom_\" cannot be taken "
                  "(runtime folder not usable)"));
  EXPECT_TRUE(has("Module memory of [2001] not written: the lock \"MonitoringSystemPXDataCom_\" cannot be taken "
                  "(runtime folder not usable)"));
}

TEST_F(ModuleMemory, MutexIsHeldAcrossProcessesForTheWholeOperation) {
  // A read of three blocks stops in its second block ...
  Event inSecondBlock(true), goOn(true);
  // The read request for address 0x10, the second block, pauses here until goOn is set, for at
  // most 10 s.
  state_->onRequest = [&](const uint8_t* f) {
    if (BusFrame::IsRequest(f, CMD_READ_MEMORY) && BusFrame::Value32(f) == 0x10) {
      inSecondBlock.Set();
      goOn.Wait(10000);
    }
  };
  uint8_t buf[48];
  auto read = std::async(std::launch::async, [&] { return ReadModuleMemory(engine_.Get(), fake::kFakeModule, 0, buf, 48); });
  ASSERT_TRUE(inSecondBlock.Wait(5000));
  {
    // ... and another process finds the mutex taken between the blocks.
    testing_support::ChildProcess probe({kServer, "mutex-try"});
    // BUSY while the read waits inside its second block shows the mutex is held between blocks,
    // not only for each request.
    EXPECT_EQ(probe.ReadLine(), "BUSY");
  }
  goOn.Set();
  EXPECT_EQ(read.get(), MODULE_OK);
  testing_support::ChildProcess probe({kServer, "mutex-try"});
  // FREE once the read has returned shows the mutex is released at the end of the operation.
  EXPECT_EQ(probe.ReadLine(), "FREE");

  // While another process holds it, an operation waits for it.
  state_->onRequest = nullptr;
  testing_support::ChildProcess holder({kServer, "mutex-hold"});
  ASSERT_EQ(holder.ReadLine(), "LOCKED");
  const uint8_t data[2] = {1, 2};
  auto write = std::async(std::launch::async, [&] { return WriteModuleMemory(engine_.Get(), fake::kFakeModule, 0x100, data, 2); });
  // Still running after 100 ms: the write is waiting for the mutex the child holds.
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  {
    std::lock_guard lock(state_->m);
    // Neither the read nor the write of block 0x100 has gone out yet, since either would leave
    // 0x100 as the last value.
    EXPECT_TRUE(state_->requests.empty() || BusFrame::Value32(state_->requests.back().data()) != 0x100);
  }
  // "go" makes the child release the mutex and report UNLOCKED; only then can the write finish and
  // store 1 at 0x100.
  holder.Send("go");
  EXPECT_EQ(holder.ReadLine(), "UNLOCKED");
  EXPECT_EQ(write.get(), MODULE_OK);
  EXPECT_EQ(state_->memory[0x100], 1);
}

}  // namespace
