// The check of one guarded printer module against the engine double with the
// simulator's printer-module model: identification, the store's span, the
// bookkeeping in [Modules], the resynchronisation and the download.

#include "services/docking/guarded_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "docking_test_support.h"
#include "platform/odbc/db_error.h"
#include "sim/simulator.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/scoped_test_log.h"

namespace {

using support_test::Contains;
using support_test::CountContaining;

class GuardedModuleTest : public ::testing::Test {
protected:
    // A QA410 (or the given type) at 0x2000 on the double's bus.
    sim::CSimModule& Printer(const std::string& type = "QA410", const std::string& typeName = "") {
        sim::ModuleConfig c;
        c.type = type;
        c.address = 0x2000;
        if (!typeName.empty()) c.typeName = typeName;
        return engine_->Sim().AddModule(c);
    }
    int Check(docking::GuardedModule& module) {
        ComPtr<IEngineLink> link = ConnectEngine();
        EXPECT_TRUE(link);
        return module.CheckModuleTransactions(link.Get());
    }
    std::unique_ptr<docking::GuardedModule> Guarded(const std::string& type = "QA410") {
        return std::make_unique<docking::GuardedModule>(0x2000, type, context_);
    }
    std::string Q(const std::string& sql) { return db_.Connect().QueryValue(sql); }
    // The module numbers in the Harbex table, as "first..last (count)".
    std::string Copied() {
        return Q(
            "SELECT IFNULL(Min([Original TransactionNo]),0)||'..'||IFNULL(Max([Original "
            "TransactionNo]),0)||"
            "' ('||COUNT(*)||')' FROM Harbex");
    }

    testing_support::TempRunDir rundir_;  // the module-memory mutex lives there
    support_test::ScopedTestLog log_;
    vantor::testing::TempDatabase db_;
    docking_test::ServiceIni ini_;
    docking::CGuardContext context_{ini_.Path(), db_.ConnectionText(), nullptr, {}};
    std::unique_ptr<fake::EngineDouble> engine_ = std::make_unique<fake::EngineDouble>();
};

TEST_F(GuardedModuleTest, StoreSpansAndTheBookkeeping) {
    struct Case {
        const char* what;
        int seeded;          // transactions the module recorded
        int next;            // its header's next number afterwards (0: as seeded)
        const char* stored;  // [Modules] 2000 before ("" = missing)
        const char* after;   // [Modules] 2000 after
        const char* copied;  // Harbex: first..last module number (count)
        const char* logged;  // a line the check must log
    };
    const Case cases[] = {
        {"an empty store", 0, 0, "", "(none)", "0..0 (0)",
         "m-2000:   -> Transaction database is empty"},
        {"a store counting from 0", 0, -1, "", "(none)", "0..0 (0)",
         "m-2000: QA410 Download transactions"},
        {"overwritten records", 999, 0, "50", "999", "88..999 (912)",
         "i-2000:   -> Next TransNo[51] is lower than First TransNo[88] in QA -> RESYNC"},
        {"nothing new", 999, 0, "999", "999", "0..0 (0)",
         "m-2000:   -> Transaction[1000] not found, all records downloaded."},
        {"a store cleared below the stored number", 999, 0, "1200", "1200", "0..0 (0)",
         "m-2000:   -> Transaction[1201] not found, all records downloaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_.Connect().Execute("DELETE FROM Harbex");
        engine_.reset();
        engine_ = std::make_unique<fake::EngineDouble>();
        sim::CSimModule& printer = Printer();
        printer.AddSeededTransactions(c.seeded);
        if (c.next < 0) printer.SetNextTransactionNumber(0);
        platform::Ini::WriteString("Modules", "2000", *c.stored ? c.stored : nullptr, ini_.Path());
        auto module = Guarded();
        EXPECT_EQ(Check(*module), 1);
        EXPECT_EQ(ini_.Modules("2000"), c.after);
        EXPECT_EQ(Copied(), c.copied);
        EXPECT_TRUE(Contains(log_.Lines(), c.logged));
    }
    // The resynchronisation's second line, and the end of that download.
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(
        lines, "i-2000:      -> Next TransNo[88] to download is set to First TransNo[88] in QA."));
    EXPECT_TRUE(Contains(
        lines,
        ".-2000:   -> Transaction[999] downloaded and added as Transaction[912] to PC database"));
    // A store counting from 0 says nothing about being empty.
    EXPECT_EQ(CountContaining(lines, "Transaction database is empty"), 1u);
}

TEST_F(GuardedModuleTest, OperatorsComeFromTheUserListOfTheType) {
    struct Case {
        const char* type;
        int slot;
        uint32_t table;  // where the list is read
    };
    for (const Case c : {Case{"QA410", 31, 0x0C00}, Case{"QA411", 63, 0xF000}}) {
        SCOPED_TRACE(c.type);
        db_.Connect().Execute("DELETE FROM FluidTransactions");
        db_.Connect().Execute("DELETE FROM Harbex");
        ini_.Set("PcUserName", "0");
        platform::Ini::WriteString("Modules", "2000", nullptr, ini_.Path());
        engine_.reset();
        engine_ = std::make_unique<fake::EngineDouble>();
        sim::CSimModule& printer = Printer(c.type);
        printer.SetUser(c.slot, {1, "LASTONE"});
        printer.SetTankFluid(1, "HYDRO 46");
        printer.AddSeededTransactions(2);
        auto module = Guarded(c.type);
        EXPECT_EQ(Check(*module), 1);
        EXPECT_TRUE(module->State().userListLoaded);
        EXPECT_EQ(
            Q("SELECT group_concat(UserName||'/'||IFNULL(FluidName,'')||'/'||SphereNo, ' ') FROM "
              "FluidTransactions"),
            "LASTONE/HYDRO 46/2000 LASTONE//2000");
        // The whole table in 16-byte reads, once.
        int reads = 0;
        for (const auto& f : engine_->Requests())
            if (BusFrame::IsRequest(f.data(), CMD_READ_MEMORY) &&
                BusFrame::Value32(f.data()) >= c.table)
                ++reads;
        EXPECT_EQ(reads, c.table == 0x0C00 ? 32 : 64);
    }
}

TEST_F(GuardedModuleTest, IdentificationCutsTheTypeToFiveCharacters) {
    sim::CSimModule& printer = Printer("QA410", "QA410XYZ");
    printer.AddSeededTransactions(1);
    auto module = Guarded("");
    EXPECT_EQ(Check(*module), 1);
    EXPECT_EQ(module->State().typeName, "QA410");
    EXPECT_TRUE(Contains(log_.Lines(), "m-2000:   -> It is a [QA410]."));
    EXPECT_EQ(Copied(), "1..1 (1)");
    // The record's end: the find reply for 2 says no record, no error.
    EXPECT_TRUE(Contains(log_.Lines(), "c-2000:   -> r2[4]"));
}

TEST_F(GuardedModuleTest, FailuresNameTheirReasonAndDropTheModule) {
    struct Case {
        const char* what;
        const char* type;      // the guarded type name ("" = identify)
        const char* typeName;  // what the module answers
        bool silent;
        const char* reason;
    };
    const Case cases[] = {
        {"a type the service does not serve", "", "QA500", false,
         "*-2000:   -> Module type not supported"},
        {"no answer to identification", "", "", true, "*-2000:   -> Module is not responding"},
        {"no store header", "QA410", "", true,
         "*-2000:   -> Could not get last transaction number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.reset();
        engine_ = std::make_unique<fake::EngineDouble>();
        sim::CSimModule& printer = Printer("QA410", c.typeName);
        printer.SetSilent(c.silent);
        auto module = Guarded(c.type);
        EXPECT_EQ(Check(*module), 0);
        EXPECT_TRUE(Contains(log_.Lines(), c.reason));
    }
    // An engine whose every call fails.
    engine_->SetFailing(true);
    auto module = Guarded("");
    EXPECT_EQ(Check(*module), 0);
    EXPECT_TRUE(Contains(log_.Lines(), "*-2000:   -> Module is not responding"));
}

// A request of the download left unanswered in mid-pass: the check still ends
// in order (the module stays guarded), the bookkeeping holds the last record
// stored, and the next check fetches the failed record and the rest.
TEST_F(GuardedModuleTest, AnUnansweredRequestInMidPassEndsThePassAndTheNextGoesOn) {
    struct Case {
        const char* what;
        sim::RequestDrop drop;  // the third of its kind goes unanswered: record 3's
        const char* logged;
    };
    sim::RequestDrop find(1);
    find.selector = 0x0880;
    find.command = 0x0A;
    find.skip = 2;
    sim::RequestDrop fluid(1);
    fluid.command = 0x00;  // the fluid-name request, whatever the tank's selector
    fluid.skip = 2;
    const Case cases[] = {
        {"the find request", find, "*-2000:   -> [QA410] Find records -> is not responding."},
        {"the fluid-name request", fluid, "*-2000:   -> [QA410] is not responding."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_.Connect().Execute("DELETE FROM Harbex");
        platform::Ini::WriteString("Modules", "2000", nullptr, ini_.Path());
        engine_.reset();
        engine_ = std::make_unique<fake::EngineDouble>();
        sim::CSimModule& printer = Printer();
        printer.AddSeededTransactions(5);
        printer.DropRequests(c.drop);
        const size_t logged = support_test::CountContaining(log_.Lines(), c.logged);
        auto module = Guarded();
        EXPECT_EQ(Check(*module), 1);
        EXPECT_EQ(printer.PendingDrops(), 0);
        EXPECT_EQ(support_test::CountContaining(log_.Lines(), c.logged), logged + 1);
        EXPECT_EQ(ini_.Modules("2000"), "2");
        EXPECT_EQ(Copied(), "1..2 (2)");
        EXPECT_EQ(Check(*module), 1);
        EXPECT_EQ(ini_.Modules("2000"), "5");
        EXPECT_EQ(Copied(), "1..5 (5)");
    }
}

// The requests go out byte for byte as the module reads them: identifying the
// module at 0x2000 and finding its record 5.
TEST_F(GuardedModuleTest, TheIdentifyAndFindFramesAreTheModulesOwn) {
    Printer().AddSeededTransactions(5);
    platform::Ini::WriteString("Modules", "2000", "4", ini_.Path());
    auto module = Guarded("");
    EXPECT_EQ(Check(*module), 1);
    const std::vector<std::vector<uint8_t>> sent = engine_->Requests();
    for (const std::vector<uint8_t>& frame :
         {std::vector<uint8_t>{0x20, 0x00, 0x0C, 0xF0, 0x80, 0x08, 0x0A, 0x05, 0x00, 0x00, 0x00,
                               0xB3},
          std::vector<uint8_t>{0x20, 0x00, 0x0C, 0xF0, 0x02, 0x08, 0x15, 0x00, 0x00, 0x00, 0x00,
                               0x3B}})
        EXPECT_NE(std::find(sent.begin(), sent.end(), frame), sent.end())
            << ::testing::PrintToString(frame);
}

// The record that failed to store is the next pass's first.
TEST_F(GuardedModuleTest, ADatabaseFailureKeepsTheRecordForTheNextPass) {
    Printer().AddSeededTransactions(5);
    int inserts = 0;
    context_.stageHook = [&](docking::DockStage stage) {
        if (stage == docking::DockStage::Insert && ++inserts == 3)
            throw platform::odbc::DbError(-1, "HY000", 10, "disk I/O error");
    };
    auto first = Guarded();
    EXPECT_EQ(Check(*first), 0);
    EXPECT_EQ(ini_.Modules("2000"), "2");
    EXPECT_TRUE(Contains(
        log_.Lines(),
        "*-2000:   -> e[CDBException while inserting transaction] c[-1] t[disk I/O error]"));
    auto again = Guarded();
    EXPECT_EQ(Check(*again), 1);
    EXPECT_EQ(ini_.Modules("2000"), "5");
    EXPECT_EQ(
        Q("SELECT group_concat([Original TransactionNo], ' ') FROM (SELECT * FROM Harbex ORDER BY "
          "TransactionNo)"),
        "1 2 3 4 5");
}

// The database cannot be opened: the check fails and nothing moves.
TEST_F(GuardedModuleTest, AnUnreachableDatabaseFailsTheCheck) {
    Printer().AddSeededTransactions(2);
    context_.connectionText = "DSN=NoSuchVantorSource";
    auto module = Guarded();
    EXPECT_EQ(Check(*module), 0);
    EXPECT_EQ(ini_.Modules("2000"), "(none)");
    EXPECT_TRUE(Contains(log_.Lines(), "*-2000:   -> e[CDBException while opening database] c["));
}

// A commit whose bookkeeping never got written: the next check skips it.
TEST_F(GuardedModuleTest, ARecordCommittedBeforeACrashIsNotStoredTwice) {
    Printer().AddSeededTransactions(3);
    auto module = Guarded();
    EXPECT_EQ(Check(*module), 1);
    platform::Ini::WriteString("Modules", "2000", "2",
                               ini_.Path());  // as if the write of 3 was lost
    EXPECT_EQ(Check(*module), 1);
    EXPECT_EQ(ini_.Modules("2000"), "3");
    EXPECT_EQ(Copied(), "1..3 (3)");
    EXPECT_TRUE(
        Contains(log_.Lines(),
                 "i-2000:   -> Transaction[3] is already stored as Transaction[3] -> SKIPPED"));
}

}  // namespace
