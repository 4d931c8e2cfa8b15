// After a transaction: its receipts from ReceiptTable, the drivers in list
// order with their arguments, the script server with an inert parameter text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "driver_host.h"
#include "platform/com/class_registry.h"
#include "platform/com/script_server.h"
#include "services/database/forwarding/service_follow_up.h"
#include "services/database/forwarding/transaction_forwarding.h"
#include "services/database/transaction/transaction_store.h"
#include "services/database/script_server/script_server_client.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/script_server/test_script_server.h"
#include "tests/services/database/receipts/receipts_test_support.h"
#include "tests/services/database/transaction_test_support.h"

namespace {

using driverlayer::test::CallNames;
using driverlayer::test::DriverCall;
using driverlayer::test::RecordedCalls;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using receipts_test::Transaction42;

// Records what the print threads would send to the spooler.
struct SpoolLog {
    // Guards printed, because each print thread's Job appends to it while the test reads it
    // through Spooled().
    std::mutex m;
    std::vector<std::string> printed;  // "<printer>|<text>"
};

// Spooler handed to the print queue through ctx.print.spooler; every job it opens shares the one
// SpoolLog, so the test sees the output of all printers in one list, in write order.
class RecordingSpooler final : public receipts::ISpooler {
public:
    explicit RecordingSpooler(std::shared_ptr<SpoolLog> log) : log_(std::move(log)) {}
    std::unique_ptr<receipts::ISpoolJob> Open(const std::string& printer) override {
        return std::make_unique<Job>(log_, printer);
    }

private:
    // StartDoc, StartPage, EndPage and EndDoc succeed without leaving a trace; only Write records
    // anything, one entry per call, prefixed with the printer name given to Open.
    class Job final : public receipts::ISpoolJob {
    public:
        Job(std::shared_ptr<SpoolLog> log, std::string printer) : log_(std::move(log)), printer_(std::move(printer)) {}
        bool StartDoc(const std::string&) override { return true; }
        bool StartPage() override { return true; }
        // Takes the log's mutex since several print threads can write at once, and returns true so
        // the queue treats every write as spooled.
        bool Write(std::string_view data) override {
            std::lock_guard lock(log_->m);
            log_->printed.push_back(printer_ + "|" + std::string(data));
            return true;
        }
        bool EndPage() override { return true; }
        bool EndDoc() override { return true; }

    private:
        std::shared_ptr<SpoolLog> log_;
        std::string printer_;
    };
    std::shared_ptr<SpoolLog> log_;
};

class ForwardingTest : public driverlayer::test::DriverLayerTest {
protected:
    // Points ctx at the fixture's queue and recording spooler, then creates the receipt folder and
    // writes slip.txt into it, a template whose %@01 and %@05 fields the first test expects to
    // come out as "Slip 42 reel 7" for Transaction42.
    void SetUp() override {
        DriverLayerTest::SetUp();
        support::SetLogParams(log_, 10000, "+abcdefghijklmnopqrstuvwxyz");
        ctx.printQueue = &queue;
        ctx.print.spooler = std::make_shared<RecordingSpooler>(spooled);
        ctx.print.settings.receiptFolder = receipts::ReceiptFolderOf(folder_);
        std::filesystem::create_directories(ctx.print.settings.receiptFolder);
        support_test::WriteFile(ctx.print.settings.receiptFolder + "slip.txt", "Slip %@01 reel %@05\r\n");
    }
    void TearDown() override {
        queue.Stop();
        DriverLayerTest::TearDown();
    }
    // Flushes the asynchronous log before reading it, so lines just written by the code under test
    // are present; the tests read 'p' print lines, '*' failure lines, 's' SQL, 'q' queue and 'o'
    // script-server text.
    std::vector<std::string> Lines(char category) {
        support::LogFlushAsync();
        return LogLines(category);
    }
    // Polls every 2 ms until the queue reports no running threads, giving up after 10 s so a hung
    // print thread makes the later assertions fail instead of blocking the test.
    void WaitForPrintThreads() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.RunningThreads() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Returns a copy taken under the lock, so assertions work on a snapshot while print threads
    // may still append.
    std::vector<std::string> Spooled() {
        std::lock_guard lock(spooled->m);
        return spooled->printed;
    }
    // Inserts one ReceiptTable row with WinPrint -1; an empty receipt is stored as an empty
    // string, not as NULL.
    void AddReceiptRow(const std::string& reel, const std::string& sphere, const std::string& receipt,
                       const std::string& address) {
        auto c = db.Connect();
        c.Execute("INSERT INTO ReceiptTable (Reel, SphereNo, Receipt, QAAddress, WinPrint) VALUES (?,?,?,?,-1)",
                  {reel, sphere, receipt, address});
    }

    vantor::testing::TempDatabase db;
    receipts::CPrintQueue queue;
    std::shared_ptr<SpoolLog> spooled = std::make_shared<SpoolLog>();
    // Shared by every call under test; SetUp fills its queue and print settings, and only the
    // driver tests set ctx.drivers.
    forwarding::ForwardingContext ctx;
};

// Only rows of reel 7 and sphere 1 are selected, as the 's' log line shows. The log numbers the
// rows 1 to 3 in insertion order: the empty receipt prints to Office, slip.txt is filled in and
// printed to Desk, and /etc/passwd fails to open and adds nothing to the spool.
TEST_F(ForwardingTest, ReceiptRowsOfTheReelAndSphereFormOnePrintList) {
    AddReceiptRow("7", "1", "", "Office");
    AddReceiptRow("7", "1", ctx.print.settings.receiptFolder + "slip.txt", "Desk");
    AddReceiptRow("7", "1", "/etc/passwd", "Desk");
    // Row of another reel, which must not reach the spooler.
    AddReceiptRow("8", "1", "", "Other");
    auto c = db.Connect();
    // The last argument false marks a first delivery; the next test passes true for a replayed
    // one.
    forwarding::QueueTransactionReceipts(c, Transaction42(), ctx, false);
    WaitForPrintThreads();
    const auto spooled = Spooled();
    ASSERT_EQ(spooled.size(), 2u);
    // Only the printer prefix is checked for the empty-receipt row; its printed text is not fixed
    // here.
    EXPECT_EQ(spooled[0].substr(0, 7), "Office|");
    // slip.txt's %@01 and %@05 are filled with 42 and 7, and its CR LF ending arrives as a single
    // LF.
    EXPECT_EQ(spooled[1], "Desk|Slip 42 reel 7\n");
    const auto p = Lines('p');
    EXPECT_THAT(p, testing::Contains("HubroS-FWT-PRT:       Add Printout[1] for Reel[7] in SphereNo[1] to "
                                     "Address[Office] with Receipt[] -> SUCCESS"));
    EXPECT_THAT(p, testing::Contains("HubroS-FWT-PRT: Since prints exist, run the print queue."));
    EXPECT_THAT(Lines('*'), testing::Contains("HubroS-FWT-PRT:       Add Printout[3] for Reel[7] in SphereNo[1] to "
                                              "Address[Desk] with Receipt[/etc/passwd] -> f[ExtFormat] t[Could not "
                                              "open file] file[/etc/passwd] -> FAILED"));
    EXPECT_THAT(Lines('s'), testing::Contains("HubroS-PRT: SELECT * FROM ReceiptTable WHERE Reel='7' AND SphereNo='1'"));
}

// Three cases run in turn on one connection: an empty table, a replayed transaction, and a missing
// table. None of them spools anything.
TEST_F(ForwardingTest, NoRowsReplayedOrADatabaseErrorStartNoPrintThread) {
    auto c = db.Connect();
    forwarding::QueueTransactionReceipts(c, Transaction42(), ctx, false);
    EXPECT_THAT(Lines('p'),
                testing::Contains("HubroS-FWT-PRT: Check if printing should be done -> No print setup detected."));
    EXPECT_EQ(queue.RunningThreads(), 0u);

    AddReceiptRow("7", "1", "", "Office");
    // The row now exists, but with replay set to true nothing is spooled.
    forwarding::QueueTransactionReceipts(c, Transaction42(), ctx, true);  // replayed: printed the first time
    WaitForPrintThreads();
    EXPECT_THAT(Spooled(), IsEmpty());

    // With the table dropped the SELECT fails; exactly one error line is logged, carrying the
    // transaction's number, work order, part number and volume, and the exception kind
    // CDBException with code -1.
    c.Execute("DROP TABLE ReceiptTable");
    forwarding::QueueTransactionReceipts(c, Transaction42(), ctx, false);
    WaitForPrintThreads();
    EXPECT_THAT(Spooled(), IsEmpty());
    const auto errors = Lines('*');
    ASSERT_EQ(errors.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test, since the exception text after t[ comes from
    // the database driver.
    EXPECT_EQ(errors[0].rfind("HubroS-FWT-PRT: Print transaction: TransNo[42] WorkOrder[WO7-2] PartNumber[P-500] "
                              "DVolume[12.50] -> e[CDBException] c[-1] t[",
                              0),
              0u)
        << errors[0];
}

// The queue is still started (the 'q' line) even though its only row fails to open, so nothing is
// spooled.
TEST_F(ForwardingTest, EveryRowFailingStillStartsAPrintThread) {
    AddReceiptRow("7", "1", "/etc/passwd", "Office");
    auto c = db.Connect();
    forwarding::QueueTransactionReceipts(c, Transaction42(), ctx, false);
    WaitForPrintThreads();
    EXPECT_THAT(Lines('q'), testing::Contains("HubroS-RUN-PRQ: Print queue started."));
    EXPECT_THAT(Spooled(), IsEmpty());
}

// Two drivers are called in ULX list order: p100.so gets ForwardTransaction with 11 texts, and
// p102.so gets ForwardTransaction2 with 12, the extra one being the fluid name before the part
// number. The zero volume is formatted with six decimals, as "0.000000".
TEST_F(ForwardingTest, DriversGetTheArgumentsAlsoForAnUnstoredZeroVolume) {
    Install("ulx_api100", "p100.so");
    Install("ulx_recorder", "p102.so");
    WriteIni("[ULX]\nULX=p100.so;p102.so\nUsePartno=0x10\n");
    driverlayer::CDriverLayer layer(ini_, folder_);
    layer.ReloadDrivers();
    ctx.drivers = &layer;
    support::CExtFormat f = Transaction42();
    f.SetDouble("09", 0.0);  // not stored with AllowZeroTransaction 0, forwarded all the same
    // Clears the driver probe so RecordedCalls holds only this forward's calls.
    driverlayer::test::ResetProbe();
    forwarding::ForwardTransaction(f, ctx);
    const std::vector<DriverCall> calls = RecordedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file + ":" + calls[0].call, "p100.so:ForwardTransaction");
    EXPECT_THAT(calls[0].texts, ElementsAre("42", "WO7-2", "240701", "140309", "1001", "Ann Smith", "7", "3", "P-500",
                                            "0.000000", "20.000000"));
    EXPECT_EQ(calls[1].file + ":" + calls[1].call, "p102.so:ForwardTransaction2");
    EXPECT_THAT(calls[1].texts, ElementsAre("42", "WO7-2", "240701", "140309", "1001", "Ann Smith", "7", "3",
                                            "Engine Oil", "P-500", "0.000000", "20.000000"));
    // No script server here: no line about it.
    EXPECT_THAT(Lines('o'), testing::Not(testing::Contains(testing::HasSubstr("ULX 2.xx contex"))));
}

// The whole way from a record: an unstored zero-volume transaction still
// prints and reaches the drivers and the script server; a replayed one is
// forwarded but prints nothing.
TEST_F(ForwardingTest, StoredOrNotEveryTransactionIsFollowedUp) {
    // One driver, and AllowZeroTransaction=0, so a zero-volume record is not stored in
    // FluidTransactions.
    Install("ulx_recorder", "p102.so");
    WriteIni("[ULX]\nULX=p102.so\n[ForwardTransaction]\nAllowZeroTransaction=0\n");
    driverlayer::CDriverLayer layer(ini_, folder_);
    layer.ReloadDrivers();
    ctx.drivers = &layer;
    // Receipt row for reel 1 and sphere 3, matching the record built below, so the follow-up has
    // exactly one receipt to print.
    AddReceiptRow("1", "3", "", "Office");
    scriptserver_test::CTestScriptServer server;
    hubro::CHubroSettings settings;
    hubro::CServiceContext context{settings, db.ConnectionText(), ini_};
    // Every job check answers Valid, so the record passes validation and Store reaches Done.
    auto lookups = hubro::MakeDatabaseLookups(
        [](const std::string&) { return hubro::CJobCheck{hubro::CJobCheck::Verdict::Valid, {}}; });
    // A single follow-up built from ctx serves both the store and the forwarding helper, so both
    // print through the fixture's queue and call the same driver layer.
    auto followUp = forwarding::MakeFollowUp(ctx);
    hubro::CTransactionSpool setAside(folder_);
    hubro::CTransactionStore store(context, *lookups, *followUp, setAside);
    // The forwards come after the store, from a forwarding thread.
    hubro_test::StoreForwarding forwarding(context, *followUp, store);

    hubro_test::RecordBuilder zero;
    zero.dispensedBcd = 0;
    zero.reel = 1;
    zero.sphere = 3;
    const auto bytes = zero.Build();
    driverlayer::test::ResetProbe();
    // Store reports Done while FluidTransactions stays empty. The follow-up still prints one
    // receipt, calls the driver once with "0.000000" as the eleventh of 12 texts, and raises one
    // script-server event.
    ASSERT_EQ(store.Store(bytes, std::time(nullptr)), hubro::StoreResult::Done);
    EXPECT_EQ(db.Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions"), "0");
    // Checked before reading any result, because the forwards run on the forwarding thread after
    // Store returns.
    ASSERT_TRUE(forwarding.Done());
    WaitForPrintThreads();
    EXPECT_EQ(Spooled().size(), 1u);
    auto calls = RecordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "ForwardTransaction2");
    ASSERT_EQ(calls[0].texts.size(), 12u);
    EXPECT_EQ(calls[0].texts[10], "0.000000");
    EXPECT_EQ(server.Events().size(), 1u);

    driverlayer::test::ResetProbe();
    // The same bytes replayed from "spool-1" again call the driver once (the probe was reset) and
    // raise a second script event, but add no receipt, so the spool count stays 1.
    ASSERT_EQ(store.Store(bytes, std::time(nullptr), "spool-1", /*replay=*/true), hubro::StoreResult::Done);
    ASSERT_TRUE(forwarding.Done());
    WaitForPrintThreads();
    EXPECT_EQ(Spooled().size(), 1u);  // no second receipt
    EXPECT_EQ(RecordedCalls().size(), 1u);
    EXPECT_EQ(server.Events().size(), 2u);
}

// ScriptLiteralValue doubles single quotes and turns LF, CR and tab into spaces. It leaves
// backslashes and empty text as they are.
TEST(ScriptTextTest, ValuesAreMadeInert) {
    const struct {
        const char* value;
        const char* inert;
    } cases[] = {{"WO7-2", "WO7-2"},       {"';X();//", "'';X();//"},  {"a\\b", "a\\b"},
                 {"x\ny\rz\tq", "x y z q"}, {"O'Brien", "O''Brien"},     {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(forwarding::ScriptLiteralValue(c.value), c.inert) << c.value;
}

// ForwardTransaction raises _EFT.zdl with flags 0 and one const line per field, each value quoted
// and passed through ScriptLiteralValue, so the injected JobNo stays inside its literal. WO7-2
// appears as _WorkOrder 'WO7' with _LineNo '2', and the date and time are split into _Y, _y, _m,
// _d, _H, _M and _S.
TEST_F(ForwardingTest, ScriptServerReceivesTheEventAndTheParameterText) {
    scriptserver_test::CTestScriptServer server;
    ASSERT_TRUE(server.Registered());
    support::CExtFormat f = Transaction42();
    f.SetString("07", "';X();//");
    forwarding::ForwardTransaction(f, ctx);
    const auto events = server.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "_EFT.zdl");
    EXPECT_EQ(events[0].flags, 0u);
    const std::string expected =
        "const _TransNo = '42';\nconst _SphereNo = '1';\nconst _UserId = '1001';\nconst _UserName = 'Ann Smith';\n"
        "const _ReelNo = '7';\nconst _FluidNo = '3';\nconst _JobNo = ''';X();//';\nconst _RVolume = '20.00';\n"
        "const _DVolume = '12.50';\nconst _DVolumeTotal = '37.50';\nconst _LineNo = '2';\n"
        "const _FluidName = 'Engine Oil';\nconst _FluidPartNo = 'P-500';\nconst _WorkOrder = 'WO7';\n"
        "const _StopCode = '0';\nconst _Y = '2024';\nconst _y = '24';\nconst _m = '07';\nconst _d = '01';\n"
        "const _H = '14';\nconst _M = '03';\nconst _S = '09';\n";
    EXPECT_EQ(events[0].parameters, expected);
    EXPECT_THAT(Lines('o'), testing::Contains("ULX 2.xx contex -> \r"));

    // ForwardToDriverLayer2 returns 0 when the server answers S_FALSE and 1 when it answers S_OK.
    server.SetAnswer(platform::S_FALSE);
    EXPECT_EQ(scriptserver::ForwardToDriverLayer2("_EFT.zdl", "x"), 0);
    server.SetAnswer(platform::S_OK);
    EXPECT_EQ(scriptserver::ForwardToDriverLayer2("_EFT.zdl", "x"), 1);
}

// The server is registered as a local server, with the run directory in a temporary folder, so the
// class object comes back as a proxy; RunEvent's parameter text therefore crosses the socket and
// must arrive byte for byte.
TEST_F(ForwardingTest, ScriptServerCallsCrossTheLocalServerSocket) {
    support_test::TempDir rundir;
    ::setenv("VANTOR_RUNDIR", rundir.Path().c_str(), 1);
    scriptserver_test::CTestScriptServer server(platform::CLSCTX_LOCAL_SERVER);
    ASSERT_TRUE(server.Registered());
    platform::ComPtr<platform::IClassFactory> factory;
    ASSERT_EQ(platform::GetClassObject(platform::CLSID_ScriptServer, platform::CLSCTX_LOCAL_SERVER, nullptr,
                                       platform::IClassFactory::kIID, factory.ReceiveVoid()),
              platform::S_OK);
    ASSERT_TRUE(platform::IsProxy(factory.Get()));
    platform::ComPtr<platform::IScriptServer> script;
    ASSERT_EQ(factory->CreateInstance(nullptr, platform::IScriptServer::kIID, script.ReceiveVoid()), platform::S_OK);
    EXPECT_EQ(script->RunEvent("_EFT.zdl", "const _JobNo = ''';X();//';\n", 0), platform::S_OK);
    // Releases both proxies before reading the events and flushing RPC.
    script.Reset();
    factory.Reset();
    const auto events = server.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters, "const _JobNo = ''';X();//';\n");
    platform::FlushRpc();
}

}  // namespace
