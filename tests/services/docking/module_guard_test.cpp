// The guard thread on the platform clock: which modules it guards, the order
// of its checks, a failed module found again with its user list read anew,
// and a stop that never leaves a thread running under the module list.

#include "services/docking/module_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "docking_test_support.h"
#include "platform/time/clock.h"
#include "sim/simulator.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/scoped_test_log.h"

namespace {

using support_test::Contains;
using support_test::CountContaining;

// Polls (real time) until the predicate holds.
template <class F>
bool Eventually(F&& predicate, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ModuleGuardTest : public ::testing::Test {
protected:
    ModuleGuardTest() {
        docking::CGuardOptions options;
        options.context = {ini_.Path(), db_.ConnectionText(), nullptr, {}};
        options.connect = [this] {
            ++connects_;
            return ConnectEngine();
        };
        guard_ = std::make_unique<docking::CModuleGuard>(std::move(options));
    }
    ~ModuleGuardTest() override { guard_->Stop(); }

    // Lets the guard's wait run out and waits for the pass that follows.
    void NextPass(int64_t waitMs) {
        const int before = guard_->Passes();
        ASSERT_TRUE(Eventually([&] { return guard_->Waiting(); }));
        clock_.AdvanceMs(waitMs);
        ASSERT_TRUE(Eventually([&] { return guard_->Passes() == before + 1; }));
    }
    sim::CSimModule& Add(uint16_t address, const std::string& type,
                         const std::string& typeName = "") {
        sim::ModuleConfig c;
        c.type = type;
        c.address = address;
        if (!typeName.empty()) c.typeName = typeName;
        return engine_.Sim().AddModule(c);
    }
    std::string Q(const std::string& sql) { return db_.Connect().QueryValue(sql); }

    testing_support::TempRunDir rundir_;  // the module-memory mutex lives there
    support_test::ScopedTestLog log_;
    platform::ScopedClockOverride clock_;
    vantor::testing::TempDatabase db_;
    docking_test::ServiceIni ini_;
    fake::EngineDouble engine_;
    std::atomic<int> connects_{0};
    std::unique_ptr<docking::CModuleGuard> guard_;
};

TEST_F(ModuleGuardTest, OnlyTheFourExactPrinterTypesAreGuardedOnce) {
    Add(0x2000, "QA410");
    Add(0x8000, "VTR310");
    Add(0x2001, "QA410", "qa410");
    Add(0x2002, "QA410", "QA4100");
    guard_->Start();
    NextPass(5000);
    NextPass(60000);
    const auto lines = log_.Lines();
    EXPECT_EQ(CountContaining(lines, "Guarding new module"), 1u);
    EXPECT_TRUE(Contains(lines, ".-Guarding new module[QA410] at address[2000]"));
    EXPECT_EQ(CountContaining(lines, "2000: Check for new transactions"), 2u);
    EXPECT_EQ(connects_, 2);
}

TEST_F(ModuleGuardTest, ModulesAreCheckedInTheOrderTheyWereFound) {
    Add(0x2005, "QA410");
    guard_->Start();
    NextPass(5000);
    Add(0x2001, "QA411");  // listed first from now on, found second
    NextPass(60000);
    auto lines = log_.Lines();
    const auto at = [&](const std::string& text) {
        size_t last = lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) last = i;
        return last;
    };
    ASSERT_LT(at("2001: Check for new transactions"), lines.size());
    EXPECT_LT(at("2005: Check for new transactions"), at("2001: Check for new transactions"));
}

TEST_F(ModuleGuardTest, AFailedCheckDropsTheModuleAndItIsGuardedAnewWithItsUsers) {
    sim::CSimModule& printer = Add(0x2000, "QA410");
    printer.SetUser(0, {1, "ANNA"});
    printer.AddSeededTransactions(1);
    guard_->Start();
    NextPass(5000);
    EXPECT_EQ(Q("SELECT UserName FROM FluidTransactions"), "ANNA");

    // The module stops answering: its next check fails and it is dropped.
    printer.SetSilent(true);
    NextPass(60000);
    EXPECT_TRUE(Contains(log_.Lines(), "*-2000:   -> Could not get last transaction number"));

    // Back, with another operator under the same number: guarded anew, and
    // its list is read again.
    printer.SetSilent(false);
    printer.SetUser(0, {1, "BERT"});
    printer.AddSeededTransactions(1);
    NextPass(60000);
    EXPECT_EQ(CountContaining(log_.Lines(), "Guarding new module[QA410] at address[2000]"), 2u);
    EXPECT_EQ(Q("SELECT group_concat(UserName, ' ') FROM (SELECT * FROM FluidTransactions ORDER BY "
                "TransactionNo)"),
              "ANNA BERT");
}

TEST_F(ModuleGuardTest, AStopBeforeTheFirstPassConnectsToNothing) {
    Add(0x2000, "QA410");
    guard_->Start();
    guard_->Stop();
    guard_->RemoveAllModules();
    EXPECT_EQ(connects_, 0);
    EXPECT_EQ(guard_->Passes(), 0);
    EXPECT_FALSE(Contains(log_.Lines(), "Removing module"));
}

// A stop in the middle of a long download ends it between two records; the
// bookkeeping holds the last record stored.
TEST_F(ModuleGuardTest, AStopInALongPassEndsBetweenRecordsAndJoins) {
    Add(0x2000, "QA410").AddSeededTransactions(400);
    platform::Event tenth(true);
    std::atomic<int> commits{0};
    docking::CGuardOptions options;
    options.context = {ini_.Path(), db_.ConnectionText(), nullptr, [&](docking::DockStage stage) {
                           if (stage == docking::DockStage::Commit && ++commits == 10) tenth.Set();
                       }};
    guard_ = std::make_unique<docking::CModuleGuard>(std::move(options));
    guard_->Start();
    ASSERT_TRUE(Eventually([&] { return guard_->Waiting(); }));
    clock_.AdvanceMs(5000);
    ASSERT_TRUE(tenth.Wait(30000));
    guard_->Stop();  // joins
    const std::string stored = Q("SELECT COUNT(*) FROM Harbex");
    EXPECT_GE(std::stoi(stored), 10);
    EXPECT_LT(std::stoi(stored), 400);
    EXPECT_EQ(ini_.Modules("2000"), stored);
    guard_->RemoveAllModules();
    EXPECT_TRUE(
        Contains(log_.Lines(), ".-Stop: Removing module[QA410] at address[2000] due to closedown"));
}

}  // namespace
