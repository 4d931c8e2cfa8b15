// The forward of a stored record to the dealer-system drivers and the script
// server comes after the module's answer, from the service's forwarding thread,
// in the order the records were stored, each once. What is owed is kept in the
// record's mark: a run that ended before it forwarded (a stop, a crash, a
// database out of reach) leaves it to the next start, which forwards it before
// newer records; one cut by a crash is forwarded once more, one cut twice no more.
// The tests wait for the forwarding thread to be idle, never for a time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/connection.h"
#include "services/database/transaction/stored_ids.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "transaction_service_fixture.h"

namespace {

using hubro_test::QueryRows;
using hubro_test::TransactionServiceTest;
using platform::odbc::Connection;

constexpr const char* kHere = "workshop-pc";

class ForwardingTest : public TransactionServiceTest {
protected:
    ForwardingTest() { host_ = kHere; }

    // The TransNo of each forward, in the order they came.
    std::vector<std::string> Forwards() const {
        std::vector<std::string> numbers;
        for (const std::string& f : calls_.forwarded) numbers.push_back(f.substr(0, f.find('|')));
        return numbers;
    }
    std::string States() {
        return QueryRows(db_, "SELECT ForwardTransNo, ForwardState FROM SpooledTransactions ORDER BY ForwardTransNo");
    }
    // A run that stored `job` and ended before its forwarding thread began.
    void StoredByARunThatEnded(const std::string& job) {
        auto ended = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        ASSERT_TRUE(ended->ProcessForwardTransaction(Record(job)));
    }
};

// What a run before this one left owed is forwarded at the start, before the
// records of this run, however the record came to be owed.
TEST_P(ForwardingTest, WhatTheRunBeforeLeftOwedIsForwardedFirst) {
    const struct {
        const char* name;
        const char* left;  // ForwardState of TransNo 1 as the run before left it (null: NULL)
        const char* host;
        std::vector<std::string> forwards;
        const char* states;  // afterwards
        const char* line;    // a line of the start's forwarding, if any
    } cases[] = {
        {"stopped after the COMMIT, before its forward", "owed", kHere, {"1", "2"}, "1|done 2|done", nullptr},
        {"a crash inside a driver's call", "begun", kHere, {"1", "2"}, "1|done 2|done",
         "*-HubroS-FWT: TransNo[1] forwarding was cut (a stop or a crash) -> forwarded once more"},
        {"cut a second time", "again", kHere, {"2"}, "1|done 2|done",
         "*-HubroS-FWT: TransNo[1] forwarding cut twice -> not forwarded again"},
        {"forwarded", "done", kHere, {"2"}, "1|done 2|done", nullptr},
        {"a mark of an earlier layout", nullptr, kHere, {"2"}, "1| 2|done", nullptr},
        {"owed by another PC", "owed", "other-pc", {"2"}, "1|owed 2|done", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        StoredByARunThatEnded("J1");
        Connection db = db_.Connect();
        db.Execute("UPDATE SpooledTransactions SET ForwardState=?, HostName=?",
                   {c.left ? platform::odbc::Param(c.left) : platform::odbc::Param::Null(), std::string(c.host)});
        // A record of this run, stored before its forwarding thread begins, is newer.
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        ASSERT_TRUE(service->ProcessForwardTransaction(Record("J2")));
        service->RunStarts();
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(Forwards(), c.forwards);
        EXPECT_EQ(calls_.script, static_cast<int>(c.forwards.size()));
        EXPECT_EQ(States(), c.states);
        const bool owedHere = c.left && std::string(c.left) != "done" && std::string(c.host) == kHere;
        EXPECT_EQ(Logged("; forwards owed [" + std::string(owedHere ? "2" : "1") + "]"), 1U)
            << hubro_test::ReadFile(log_.Path());
        if (c.line) {
            EXPECT_EQ(Logged(c.line), 1U) << hubro_test::ReadFile(log_.Path());
        }
        // A forward owed by a run that has ended is made with the values looked up now.
        if (c.forwards.size() == 2) {
            EXPECT_EQ(calls_.forwarded[0], "1|Engine oil 5W-30|DEMO-OIL-1|775.32|12.34");
        }
    }
}

// More owed marks than one read takes: every one of them still goes before a
// record of this run, whose forward was queued before the rest were read.
TEST_P(ForwardingTest, OwedMarksBeyondOneReadGoBeforeANewerRecord) {
    StartCase();
    StoredByARunThatEnded("J1");
    constexpr int kOwed = 250;  // more than the thread reads at once
    {
        // Copies of its mark under other ids: owed, as a run that ended left them.
        Connection c = db_.Connect();
        const platform::odbc::Row mark =
            *c.QueryFirstRow("SELECT Stored, ForwardTransNo, RecordHex, CallbackMs, HostName, RunId FROM "
                             "SpooledTransactions");
        for (int i = 1; i < kOwed; ++i)
            c.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored, ForwardTransNo, RecordHex, CallbackMs, "
                      "HostName, RunId, MayBeLate, ForwardState) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 'owed')",
                      {"copy-" + std::to_string(1000 + i), mark.Get("Stored"), mark.Get("ForwardTransNo"),
                       mark.Get("RecordHex"), mark.Get("CallbackMs"), mark.Get("HostName"), mark.Get("RunId")});
    }
    ASSERT_EQ(QueryRows(db_, "SELECT COUNT(*) FROM SpooledTransactions WHERE ForwardState='owed'"),
              std::to_string(kOwed));
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
    ASSERT_TRUE(service->ProcessForwardTransaction(Record("J2")));
    service->RunStarts();
    ASSERT_TRUE(Forwarded(*service));
    const std::vector<std::string> forwards = Forwards();
    ASSERT_EQ(forwards.size(), static_cast<size_t>(kOwed + 1));
    EXPECT_EQ(forwards.back(), "2");
}

// The stop ends the forwarding after the forward in hand (every driver, the
// script server and its done mark); the rest stays owed, is named by the stop's
// line and forwarded at the next start, once.
TEST_P(ForwardingTest, AStopLeavesTheForwardsBehindTheOneInHandToTheNextStart) {
    StartCase();
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
    for (const char* job : {"J1", "J2", "J3"}) ASSERT_TRUE(service->ProcessForwardTransaction(Record(job)));
    std::atomic<bool> inHand{false};
    calls_.duringForward = [&] {
        inHand = true;
        // The first forward is in hand when the stop comes; the loop is bounded so that
        // a fault fails the test instead of hanging it.
        for (int i = 0; i < 20000 && !service->Forwarding().StopRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    service->RunStarts();
    for (int i = 0; i < 20000 && !inHand; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inHand);
    service->Stop();
    EXPECT_EQ(Forwards(), std::vector<std::string>{"1"});
    EXPECT_EQ(States(), "1|done 2|owed 3|owed");
    EXPECT_EQ(Logged("HubroS-FWT: Forwarding stops -> [2] forwards owed, forwarded at the next start: TransNo[2] "
                     "TransNo[3]"),
              1U)
        << hubro_test::ReadFile(log_.Path());
    service.reset();

    calls_.duringForward = nullptr;
    auto next = MakeService(db_.ConnectionText());
    ASSERT_TRUE(Forwarded(*next));
    EXPECT_EQ(Forwards(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(States(), "1|done 2|done 3|done");
    next->Stop();
    EXPECT_EQ(Logged("HubroS-FWT: Forwarding stops -> no forward owed"), 1U);
}

// The database goes out of reach during a forward: its done mark is kept in
// memory, the next claim fails, and once the database answers again the done mark
// is written and the forwards behind it are made, each once.
TEST_P(ForwardingTest, ForwardsOwedDuringADatabaseOutageAreDoneWhenItAnswers) {
    StartCase();
    auto& server = vantor::testing::CMariaDbServer::Instance();
    std::optional<Connection> holder;
    bool out = false;
    calls_.duringForward = [&] {
        if (out) return;
        out = true;
        if (db_.IsMariaDb()) {
            server.Stop(/*crash=*/true);
        } else {
            // Another program's write transaction: every write of the service is refused.
            holder.emplace(db_.Connect());
            holder->BeginTransaction(platform::odbc::TransactionMode::Immediate);
        }
    };
    auto service = MakeService(db_.ConnectionText(), std::chrono::milliseconds(50), {}, false, false);
    for (const char* job : {"J1", "J2"}) ASSERT_TRUE(service->ProcessForwardTransaction(Record(job)));
    service->RunStarts();
    for (int i = 0; i < 30000 && Logged("HubroS-FWT: Forwarding: mark a forward done -> e[") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Logged("HubroS-FWT: Forwarding: mark a forward done -> e["), 1U) << hubro_test::ReadFile(log_.Path());
    EXPECT_EQ(Forwards(), std::vector<std::string>{"1"});
    if (db_.IsMariaDb()) {
        ASSERT_TRUE(server.Restart()) << server.Error();
    } else {
        holder->Rollback();
        holder.reset();
    }
    ASSERT_TRUE(Forwarded(*service));
    EXPECT_EQ(Forwards(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(States(), "1|done 2|done");
}

// The 30-day trim forgets the marks whose forward is done or was never owed;
// a forward still owed keeps its mark.
TEST_P(ForwardingTest, TheTrimKeepsTheMarksOfForwardsStillOwed) {
    StartCase();
    const std::string old = std::to_string(std::time(nullptr) - (hubro::kStoredIdKeepDays + 10) * 24 * 3600);
    {
        Connection c = db_.Connect();
        for (const char* state : {"owed", "begun", "again", "done"})
            c.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored, ForwardState) VALUES (?, ?, ?)",
                      {std::string(state), old, std::string(state)});
        c.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored) VALUES ('none', ?)", {old});
    }
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
    EXPECT_EQ(QueryRows(db_, "SELECT SpoolId FROM SpooledTransactions ORDER BY SpoolId"), "again begun owed");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ForwardingTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
