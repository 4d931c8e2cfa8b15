// A module sends its record again only when no answer reached it within its
// wait (ModuleWait, 3 s here). A copy is the module's repeat (answered, not
// stored again) only when the copy before it with the same bytes may have
// missed the module (its callback ran longer than ModuleWait less 250 ms, or
// it was itself a repeat) and this copy comes no later than 1 s after the
// later of that copy's return and its beginning plus ModuleWait. Every other
// copy with the same bytes is a second dispense, also while the first waits
// in the spool. Callbacks take their time on the injectable clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "services/database/service_bus_callback.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;

constexpr const char* kRepeatLine =
    "HubroS-FWT: Transaction Reel[1] Tank[1] repeated by the module -> not stored again";
constexpr const char* kNewDispenseLine = "HubroS-FWT: Transaction Reel[1] Tank[1] same bytes as TransNo[";

class RepeatTest : public TransactionServiceTest {
protected:
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    void Reset() {
        platform::odbc::Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        // Each case is a run of its own: the marks of the one before are not its run before.
        c.Execute("DELETE FROM SpooledTransactions");
        c.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
        MarkLog();
    }
    platform::ScopedClockOverride clock_{1'000'000};
};

// The callbacks' time is spent on the test clock inside the store: no time
// limit cuts them short.
class TimedRepeatTest : public RepeatTest {
protected:
    TimedRepeatTest() { settings_.storeTimeLimitMs = 0; }
};

TEST_P(TimedRepeatTest, ACopyIsTheModulesRepeatOnlyWhenItsAnswerMayHaveMissedTheModule) {
    const struct {
        const char* name;
        int64_t firstRanMs;  // how long the first copy's callback ran
        int64_t gapMs;       // from each copy's return to the next copy's callback
        int copies;
        int rows;
        int repeats;  // copies taken as the module's repeat
    } cases[] = {
        {"two dispenses, each answered in time, 0.6 s apart", 0, 600, 2, 2, 0},
        {"the demo dispense played again 5 s after its answer", 300, 5000, 2, 2, 0},
        {"an answer of ModuleWait less 250 ms was in time", 2750, 0, 2, 2, 0},
        {"an answer later than that: the module's repeat", 2751, 0, 2, 1, 1},
        {"the repeat 1 s after the late answer", 3500, 1000, 2, 1, 1},
        {"a copy 1.5 s after the late answer is a second dispense", 3500, 1500, 2, 2, 0},
        {"a quick answer, the next copy within the wait", 100, 2000, 2, 2, 0},
        {"a repeat's repeat", 3500, 200, 3, 1, 2},
    };
    settings_.moduleWaitMs = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        int copy = 0;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at == StoreStage::Begin && copy == 0) clock_.AdvanceMs(c.firstRanMs);
            },
            false);
        const std::vector<uint8_t> record = Record("J1");
        for (; copy < c.copies; ++copy) {
            if (copy > 0) clock_.AdvanceMs(c.gapMs);
            service->ProcessForwardTransaction(record);
        }
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(calls_.forwarded.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(calls_.receipts.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(Logged(kRepeatLine), static_cast<size_t>(c.repeats));
        // A second dispense names the copy before it.
        EXPECT_EQ(Logged(kNewDispenseLine), static_cast<size_t>(c.rows - 1));
    }
}

// What the line carries between a late-answered copy and the next copy with
// its bytes, each frame through the dispatcher, as the engine hands it on.
struct Between {
    enum class Kind { Record, Questions } kind;
    int64_t afterMs;  // from the return of what came before
    int64_t ranMs;    // its callback (the questions: all of them)
    uint8_t reel = 2;  // a record's reel
};

// The handlers as the service runs them: records go to the transaction
// service, and each operator check takes `questionMs` on the test clock (a
// check that waits for a lock).
class StalledQuestions final : public hubro_test::RecordingHandlers {
public:
    StalledQuestions(hubro::CTransactionService& service, platform::ScopedClockOverride& clock)
        : service_(service), clock_(clock) {}
    int64_t questionMs = 0;
    uint32_t IsUserValid(const std::string& pin) override {
        clock_.AdvanceMs(questionMs);
        return RecordingHandlers::IsUserValid(pin);
    }
    bool ProcessForwardTransaction(std::span<const uint8_t> record) override {
        return service_.ProcessForwardTransaction(record);
    }

private:
    hubro::CTransactionService& service_;
    platform::ScopedClockOverride& clock_;
};

std::vector<uint8_t> RecordFrame(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> frame(kReplyBufferSize, 0);
    const uint8_t head[] = {0x29, 0x99, 0x3F, FRAME_TRANSACTION};
    std::copy(std::begin(head), std::end(head), frame.begin());
    std::copy(record.begin(), record.end(), frame.begin() + 4);
    return frame;
}

// The module's next try waits for the line while the engine hands another
// record to its callback: the bound moves past such a callback begun no
// later than 1 s after the try was due, not past questions (they name no
// module), and a record of the same reel with other bytes ends it.
TEST_P(TimedRepeatTest, ALateCopysRepeatIsAwaitedWhileOtherRecordsHoldTheLine) {
    using Kind = Between::Kind;
    const struct {
        const char* name;
        std::vector<Between> between;
        int64_t copyAfterMs;  // from the last return to the copy's callback
        int rows;             // of reel 1's record
        int repeats;
    } cases[] = {
        {"another reel's record from within 1 s of the due moment, 5 s", {{Kind::Record, 900, 5000}}, 1000, 1, 1},
        {"two in order, each from within 1 s of the moved due moment",
         {{Kind::Record, 900, 5000}, {Kind::Record, 900, 5000, 3}}, 1000, 1, 1},
        {"the copy 1.1 s after the hold", {{Kind::Record, 900, 5000}}, 1100, 2, 0},
        {"another reel's record after the line was free 1.1 s", {{Kind::Record, 1100, 5000}}, 500, 2, 0},
        {"questions of 5 s", {{Kind::Questions, 500, 5000}}, 500, 2, 0},
        {"a record of the same reel with other bytes", {{Kind::Record, 200, 100, 1}}, 200, 2, 0},
    };
    settings_.moduleWaitMs = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        int64_t ranMs = 3500;  // the first copy's answer comes late: its module tries again
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at == StoreStage::Begin) clock_.AdvanceMs(std::exchange(ranMs, 0));
            },
            false);
        StalledQuestions handlers(*service, clock_);
        std::array<uint8_t, 256> reply{};
        const std::vector<uint8_t> record = RecordFrame(Record("J1"));
        hubro::DispatchServiceFrame(handlers, record.data(), reply.data());
        int others = 0;
        for (const Between& b : c.between) {
            clock_.AdvanceMs(b.afterMs);
            if (b.kind == Kind::Record) {
                hubro_test::RecordBuilder other;
                other.Job("J" + std::to_string(++others + 1)).reel = b.reel;
                ranMs = b.ranMs;
                hubro::DispatchServiceFrame(handlers, RecordFrame(other.Build()).data(), reply.data());
                continue;
            }
            // Five operator checks, one after the other.
            handlers.questionMs = b.ranMs / 5;
            const std::vector<uint8_t> question = hubro_test::ValidationFrame(CMD_VALIDATE_USER, hubro_test::Field("1234"));
            for (int i = 0; i < 5; ++i) hubro::DispatchServiceFrame(handlers, question.data(), reply.data());
            ASSERT_EQ(handlers.calls.size(), 5u);
        }
        clock_.AdvanceMs(c.copyAfterMs);
        hubro::DispatchServiceFrame(handlers, record.data(), reply.data());
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions WHERE JobNo='J1' AND ReelNo='1'"),
                  std::to_string(c.rows));
        EXPECT_EQ(Logged(kRepeatLine), static_cast<size_t>(c.repeats));
        EXPECT_EQ(Logged(kNewDispenseLine), static_cast<size_t>(c.rows - 1));
    }
}

TEST_P(RepeatTest, TheSameRuleHoldsWhileTheFirstCopyWaitsInTheSpool) {
    const struct {
        const char* name;
        int64_t firstRanMs;
        int rows;
    } cases[] = {
        {"spooled after a late answer: the module's repeat", 3000, 1},
        {"spooled and answered in time: a second dispense", 200, 2},
    };
    settings_.moduleWaitMs = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        bool failed = false;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at != StoreStage::Begin || failed) return;
                failed = true;
                clock_.AdvanceMs(c.firstRanMs);
                throw platform::odbc::DbError(-1, "08S01", 2013, "Lost connection to server");
            },
            false);
        const std::vector<uint8_t> record = Record("J1");
        service->ProcessForwardTransaction(record);
        ASSERT_EQ(service->Spool().ReadAll().size(), 1U);
        clock_.AdvanceMs(500);
        service->ProcessForwardTransaction(record);
        EXPECT_EQ(service->Spool().ReadAll().size(), static_cast<size_t>(c.rows));
        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
    }
}

// A module that waits longer than 3 s is told by ModuleWait: its repeat after a
// 10 s answer is one record.
TEST_P(TimedRepeatTest, ModuleWaitFollowsTheModules) {
    settings_.moduleWaitMs = 12000;
    bool first = true;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage at) {
            if (at != StoreStage::Begin) return;
            if (first) clock_.AdvanceMs(11900);
            first = false;
        },
        false);
    const std::vector<uint8_t> record = Record("J1");
    service->ProcessForwardTransaction(record);
    clock_.AdvanceMs(500);
    service->ProcessForwardTransaction(record);
    EXPECT_EQ(Rows(), "1");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, TimedRepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
