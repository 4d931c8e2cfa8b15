#pragma once

// A transaction service over a temporary demo database of either kind (the test's
// parameter), with its spool in a folder of the test's own and a follow-up that records
// its calls. Suites built on it are instantiated with vantor::testing::kBothDatabases.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hubro_test_support.h"
#include "platform/odbc/connection.h"
#include "services/database/transaction/transaction_service.h"
#include "services/database/transaction/transaction_spool.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "transaction_test_support.h"

namespace hubro_test {

class TransactionServiceTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    // `lockTimeoutMs`: how long the data source lets a writer wait for a lock.
    explicit TransactionServiceTest(int lockTimeoutMs = 100)
        : db_(GetParam(),
              vantor::testing::TempDatabaseOptions{.demo = true, .lockTimeoutMs = lockTimeoutMs}),
          ini_(dir_.File("Hubro.ini")),
          spoolFolder_(dir_.File("spool")) {
        WriteFile(ini_, "");
        std::filesystem::create_directory(spoolFolder_);
    }

    // replayWorker false: the spool is replayed only when the test says so.
    // runStarts: the run starts at once (its replay worker and forwarding thread
    // with it), as the service starts it; false: when the test calls RunStarts.
    std::unique_ptr<hubro::CTransactionService> MakeService(
        const std::string& connectionText, std::chrono::milliseconds retry = std::chrono::hours(1),
        std::function<void(hubro::StoreStage)> stageHook = {}, bool replayWorker = true, bool runStarts = true) {
        contexts_.push_back(std::make_unique<hubro::CServiceContext>(
            hubro::CServiceContext{settings_, connectionText, ini_}));
        auto service = std::make_unique<hubro::CTransactionService>(
            *contexts_.back(), hubro::MakeDatabaseLookups(nullptr),
            std::make_unique<RecordingFollowUp>(calls_),
            hubro::CTransactionServiceOptions{spoolFolder_, retry, std::move(stageHook),
                                              replayWorker, wallClockMs_, host_});
        if (runStarts) service->RunStarts();
        return service;
    }

    // The forwards the service owes are done: its forwarding thread is idle.
    static bool Forwarded(hubro::CTransactionService& service) { return service.WaitForForwards(); }

    static std::vector<uint8_t> Record(const std::string& job) {
        RecordBuilder b;
        b.Job(job);
        return b.Build();
    }

    std::string Q(const std::string& sql) { return QueryText(db_, sql); }

    // The job texts of the stored rows in number order, blank-separated.
    std::string StoredJobs() {
        return QueryRows(db_, "SELECT JobNo FROM FluidTransactions ORDER BY TransactionNo");
    }

    std::vector<hubro::CSpoolEntry> SetAside() const {
        return hubro::CTransactionSpool::ReadEntries(
            hubro::CTransactionSpool(spoolFolder_).SetAsidePath());
    }

    // Starts a case of a table on an empty record: no rows, no marks, tank stocks of 800,
    // no follow-up calls and an empty spool folder; Logged counts from here.
    void StartCase() {
        platform::odbc::Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        c.Execute("DELETE FROM SpooledTransactions");
        c.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
        std::filesystem::remove_all(spoolFolder_);
        std::filesystem::create_directory(spoolFolder_);
        MarkLog();
    }

    // Starts a case of a table: Logged counts only the lines logged after it.
    void MarkLog() { logFrom_ = log_.Lines().size(); }
    size_t Logged(const std::string& text) {
        const std::vector<std::string> lines = log_.Lines();
        const auto from = lines.begin() + static_cast<long>(std::min(logFrom_, lines.size()));
        return CountContaining(std::vector<std::string>(from, lines.end()), text);
    }

    bool WaitForEmptySpool(hubro::CTransactionSpool& spool) {
        for (int i = 0; i < 500; ++i) {
            if (spool.Empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ScopedTestLog log_;
    TempDir dir_;
    vantor::testing::SystemDatabase db_;
    std::string ini_;
    std::string spoolFolder_;
    hubro::CHubroSettings settings_;
    std::vector<std::unique_ptr<hubro::CServiceContext>> contexts_;
    RecordingFollowUp::Calls calls_;
    size_t logFrom_ = 0;
    // The services' wall clock and PC name (empty: the system's).
    std::function<int64_t()> wallClockMs_;
    std::string host_;
};

}  // namespace hubro_test
