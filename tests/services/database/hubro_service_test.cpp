// Start and stop of the service with a fake engine link: the order of the
// steps, the registration, a refused start that undoes everything, and frames
// reaching the handlers through the registered callback.

#include "services/database/hubro_service.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "hubro_test_support.h"
#include "platform/sync/event.h"
#include "services/database/service_bus_callback.h"
#include "services/database/transaction/transaction_service.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "transaction_test_support.h"

namespace {

using hubro_test::Contains;
using hubro_test::Field;
using hubro_test::LogBodies;
using hubro_test::RecordingHandlers;
using hubro_test::TempDir;
using hubro_test::ValidationFrame;
using hubro_test::WriteFile;

using hubro_test::ThreadCount;

// What happened, in order, across the fake parts.
struct Journal {
    // Each fake part pushes its step name here, and the tests compare the whole vector, so both
    // the order of the steps and any step left out are checked.
    std::vector<std::string> steps;
    // Register stores the callback and context the service hands over, so a test can later call
    // them the way the engine would deliver a frame to the service.
    hubro::FrameCallback callback = nullptr;
    void* context = nullptr;
    // The address and flags passed to Register; the start test expects 0x2999, the address that
    // the refusal log line names as 2999, and flag 0x1.
    uint16_t address = 0;
    uint32_t flags = 0;
};

// Stands in for the engine link: Register journals its arguments and returns `accept_`, so passing
// false makes the service see a refused registration. StartKeepAlive always succeeds, and Stop
// only journals "LinkStop".
class FakeLink : public hubro::IServiceLink {
public:
    FakeLink(Journal& journal, bool accept) : journal_(journal), accept_(accept) {}
    bool Register(hubro::FrameCallback callback, void* context, uint16_t address,
                  uint32_t flags) override {
        journal_.steps.push_back("Register");
        journal_.callback = callback;
        journal_.context = context;
        journal_.address = address;
        journal_.flags = flags;
        return accept_;
    }
    bool StartKeepAlive() override {
        journal_.steps.push_back("StartKeepAlive");
        return true;
    }
    void Stop() override { journal_.steps.push_back("LinkStop"); }

private:
    Journal& journal_;
    bool accept_;
};

// A worker with a real thread that waits for its stop event.
class FakeWorker : public hubro::IServiceWorker {
public:
    // The thread blocks on stop_ until Stop sets it, so a started worker adds one real thread that
    // ThreadCount can see until it is joined.
    explicit FakeWorker(Journal& journal) : journal_(journal) {
        thread_ = std::thread([this] { stop_.Wait(); });
    }
    ~FakeWorker() override { Stop(); }
    // Stop can be called more than once, and the destructor calls it again: after the first join
    // the thread is no longer joinable, so "WorkerStop" is journaled at most once per worker.
    void Stop() override {
        if (!thread_.joinable()) return;
        stop_.Set();
        thread_.join();
        journal_.steps.push_back("WorkerStop");
    }

private:
    Journal& journal_;
    platform::Event stop_{true, false};
    std::thread thread_;
};

class HubroServiceTest : public ::testing::Test {
protected:
    // Resetting first keeps log state left by an earlier test out of this one; the INI is then
    // written before LogInitFromIni reads it.
    void SetUp() override {
        support::testing::ResetLogState();
        ini_ = dir_.File("Hubro.ini");
        log_ = dir_.File("hubro.log");
        WriteFile(ini_, "[Log]\nFileName=" + log_ + "\nMaxLines=1000\nFlags=+cs\n");
        // The log as the service will set it, so that its thread runs before threads are counted.
        support::LogInitFromIni(ini_.c_str());
    }
    // Resets again so the next test does not inherit this test's log setup.
    void TearDown() override { support::testing::ResetLogState(); }

    // Every part is a fake that journals its step, and `accept` decides whether FakeLink's
    // Register succeeds. makeHandlers journals the context's connection text, which is the odbcKey
    // without its "ODBC;" prefix ("Handlers DSN=VantorDB"). It also keeps a non-owning pointer in
    // handlers_, which is valid only while the service owns the handlers.
    hubro::CServiceParts Parts(bool accept) {
        hubro::CServiceParts parts;
        parts.iniFile = ini_;
        parts.odbcKey = "ODBC;DSN=VantorDB";
        parts.makeLink = [this, accept] { return std::make_unique<FakeLink>(journal_, accept); };
        parts.makeHandlers = [this](const hubro::CServiceContext& context) {
            journal_.steps.push_back("Handlers " + context.connectionText);
            auto handlers = std::make_unique<RecordingHandlers>();
            handlers->onRunStarts = [this] { journal_.steps.push_back("RunStarts"); };
            handlers_ = handlers.get();
            return handlers;
        };
        parts.reloadDrivers = [this] { journal_.steps.push_back("ReloadDrivers"); };
        parts.unloadAllDrivers = [this] { journal_.steps.push_back("UnloadAllDrivers"); };
        // A FakeWorker rather than nothing, so the tests have a real thread whose join they can
        // observe through ThreadCount.
        parts.startTankWorker = [this](const hubro::CServiceContext&) {
            journal_.steps.push_back("StartTankWorker");
            return std::make_unique<FakeWorker>(journal_);
        };
        return parts;
    }

    // Flushes the asynchronous log first, so every line the service wrote is in the file before it
    // is read.
    std::vector<std::string> Log() {
        support::LogFlushAsync();
        return LogBodies(log_);
    }

    TempDir dir_;
    std::string ini_;
    std::string log_;
    Journal journal_;
    // Non-owning; set by makeHandlers and null until the service has created its handlers.
    RecordingHandlers* handlers_ = nullptr;
};

TEST_F(HubroServiceTest, StartRunsTheStepsInOrderAndMapsTheServiceAddress) {
    hubro::CHubroService service(Parts(true));
    ASSERT_EQ(service.Execute(), 1);
    EXPECT_TRUE(service.Running());
    // The run starts before the address is registered: no frame comes before it.
    EXPECT_EQ(journal_.steps,
              (std::vector<std::string>{"Handlers DSN=VantorDB", "ReloadDrivers", "StartTankWorker",
                                        "RunStarts", "Register", "StartKeepAlive"}));
    // The service registers the address 0x2999 with flag 0x1, and the registered callback is the
    // library's ServiceBusCallback.
    EXPECT_EQ(journal_.address, 0x2999);
    EXPECT_EQ(journal_.flags, 0x1u);
    EXPECT_EQ(journal_.callback, &hubro::ServiceBusCallback);

    journal_.steps.clear();
    // Stop undoes the start in reverse order: the worker is joined first, then the link is
    // stopped, and the drivers are unloaded last.
    service.Stop();
    EXPECT_FALSE(service.Running());
    EXPECT_EQ(journal_.steps,
              (std::vector<std::string>{"WorkerStop", "LinkStop", "UnloadAllDrivers"}));
    // A second stop has nothing left to do.
    journal_.steps.clear();
    // After one stop, a second one journals nothing at all.
    service.Stop();
    EXPECT_TRUE(journal_.steps.empty());
}

TEST_F(HubroServiceTest, StartAndStopAreLoggedWithEverySetting) {
    {
        // The service is destroyed at the end of this scope, so its " is unloaded" line is already
        // written when Log() reads the file.
        hubro::CHubroService service(Parts(true));
        ASSERT_EQ(service.Execute(), 1);
        service.Stop();
    }
    std::vector<std::string> lines = Log();
    ASSERT_GE(lines.size(), 19u);
    EXPECT_NE(lines[0].find(" is loaded at [0x"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2], ".-Start      : On start configuration parameters -> Read");
    EXPECT_EQ(lines[3], ".-     HubroS: The connection string for the database is [DSN=VantorDB].");
    EXPECT_EQ(lines[4],
              ".-     HubroS: Split job number to Work order and Line number by split character [] "
              "on IJV/FWT -> "
              "NOT_ACTIVE");
    EXPECT_EQ(lines[17], ".-     HubroS: Transaction number verification on FWT [0] -> NOT_ACTIVE");
    // The modules' wait its repeat rule follows, and whence (the system INI file beside the program).
    EXPECT_EQ(lines[18].rfind(".-     HubroS: ModuleWait ", 0), 0u) << lines[18];
    EXPECT_NE(lines.back().find(" is unloaded"), std::string::npos) << lines.back();
}

// When Register returns false, the undo still stops the link as well as the worker, and unloads
// the drivers last. The worker thread is joined, so the thread count is back to where it was.
TEST_F(HubroServiceTest, RefusedRegistrationUndoesEverythingItStarted) {
    const size_t threadsBefore = ThreadCount();
    hubro::CHubroService service(Parts(false));
    EXPECT_EQ(service.Execute(), 0);
    EXPECT_FALSE(service.Running());
    EXPECT_EQ(journal_.steps,
              (std::vector<std::string>{"Handlers DSN=VantorDB", "ReloadDrivers", "StartTankWorker",
                                        "RunStarts", "Register", "WorkerStop", "LinkStop",
                                        "UnloadAllDrivers"}));
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_TRUE(Contains(
        Log(), "*-HubroS: ExecuteService -> e[Could not register the service address 2999]"));
}

TEST_F(HubroServiceTest, NoEngineLinkAtAllIsARefusedStart) {
    hubro::CServiceParts parts = Parts(true);
    // A null link counts as a refused start: Execute answers 0, and the drivers are still unloaded
    // as the last step.
    parts.makeLink = [] { return std::unique_ptr<hubro::IServiceLink>(); };
    hubro::CHubroService service(std::move(parts));
    EXPECT_EQ(service.Execute(), 0);
    EXPECT_EQ(journal_.steps.back(), "UnloadAllDrivers");
}

TEST_F(HubroServiceTest, AFailureWhileStartingUndoesWhatHadStarted) {
    const size_t threadsBefore = ThreadCount();
    hubro::CServiceParts parts = Parts(true);
    // The link is made after the worker starts and before the run starts, so this throw leaves out
    // RunStarts, Register and LinkStop. The worker is still joined and the drivers unloaded while
    // the exception leaves Execute.
    parts.makeLink = []() -> std::unique_ptr<hubro::IServiceLink> { throw std::bad_alloc(); };
    hubro::CHubroService service(std::move(parts));
    EXPECT_THROW(service.Execute(), std::bad_alloc);
    EXPECT_FALSE(service.Running());
    EXPECT_EQ(journal_.steps,
              (std::vector<std::string>{"Handlers DSN=VantorDB", "ReloadDrivers", "StartTankWorker",
                                        "WorkerStop", "UnloadAllDrivers"}));
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(HubroServiceTest, DestroyingARunningServiceStopsItAndJoinsItsWorker) {
    const size_t threadsBefore = ThreadCount();
    {
        hubro::CHubroService service(Parts(true));
        ASSERT_EQ(service.Execute(), 1);
        // While the service runs, the FakeWorker thread is counted; the destructor must join it
        // for the next count to match.
        EXPECT_GT(ThreadCount(), threadsBefore);
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_TRUE(Contains(journal_.steps, "WorkerStop"));
}

TEST_F(HubroServiceTest, FramesThroughTheRegisteredCallbackReachTheHandlers) {
    // This INI has no MaxLines or Flags, and ValidationType 7 is outside the accepted values, so
    // Settings() reports the default "1".
    WriteFile(ini_, "[Log]\nFileName=" + log_ + "\n[Service]\nValidationType=7\n");
    hubro::CHubroService service(Parts(true));
    ASSERT_EQ(service.Execute(), 1);
    EXPECT_EQ(service.Settings().validationType, "1");
    ASSERT_NE(handlers_, nullptr);
    // The answer the recording handlers give to IsJobValid.
    handlers_->jobResult = 1;

    std::array<uint8_t, 256> reply{};
    std::vector<uint8_t> frame = ValidationFrame(0x0A, Field("WO7"));
    // Called the way the engine link would call it, with the context given at Register and a
    // 256-byte reply buffer. The first eight reply bytes are then compared as a whole.
    journal_.callback(journal_.context, frame.data(), reply.data());
    EXPECT_EQ(handlers_->calls, std::vector<std::string>{"IsJobValid(WO7)"});
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 8),
              (std::vector<uint8_t>{0, 0, 8, 1, 0, 0, 0, 9}));
}

TEST_F(HubroServiceTest, ServiceWithoutDriverOrWorkerPartsStillStarts) {
    hubro::CServiceParts parts = Parts(true);
    // Each part left null is skipped, and the handlers too, so no RunStarts either; only the
    // link's own steps remain in the journal.
    parts.reloadDrivers = nullptr;
    parts.unloadAllDrivers = nullptr;
    parts.startTankWorker = nullptr;
    parts.makeHandlers = nullptr;
    hubro::CHubroService service(std::move(parts));
    EXPECT_EQ(service.Execute(), 1);
    service.Stop();
    EXPECT_EQ(journal_.steps, (std::vector<std::string>{"Register", "StartKeepAlive", "LinkStop"}));
}

// A record the run before left in the spool is replayed at the start and forwarded
// to the drivers, which are loaded by then however long a driver takes to start.
TEST_F(HubroServiceTest, ARecordReplayedAtTheStartIsForwardedOnceTheDriversAreLoaded) {
    // A real database, so the replayed record can be stored and counted in FluidTransactions.
    vantor::testing::TempDatabase db({.demo = true, .dsn = "VantorForwardAtStart"});
    const std::string spool = dir_.File("spool");
    std::filesystem::create_directory(spool);
    WriteFile(ini_, "[Log]\nFileName=" + log_ + "\n[ForwardTransaction]\nSpoolFolder=" + spool + "\n");
    // One entry, stamped with the current time, is written to the spool before the service starts,
    // so the start finds it waiting to be replayed.
    hubro::CTransactionSpool(spool).Append(hubro::MakeSpoolEntry(hubro_test::RecordBuilder{}.Build(), std::time(nullptr)));

    // Whether the drivers were loaded when each forward came.
    struct FollowUp : hubro::ITransactionFollowUp {
        std::atomic<bool>& loaded;
        std::atomic<int>& forwards;
        std::atomic<int>& withDrivers;
        FollowUp(std::atomic<bool>& l, std::atomic<int>& f, std::atomic<int>& w) : loaded(l), forwards(f), withDrivers(w) {}
        void QueueReceipts(platform::odbc::Connection&, const support::CExtFormat&) override {}
        void Forward(const support::CExtFormat&) override {
            if (loaded) ++withDrivers;
            ++forwards;
        }
        void HandToScriptServer(const support::CExtFormat&) override {}
    };
    std::atomic<bool> loaded{false};
    std::atomic<int> forwards{0};
    std::atomic<int> withDrivers{0};
    hubro::CServiceParts parts = Parts(true);
    parts.odbcKey = "ODBC;" + db.ConnectionText();
    parts.makeHandlers = [&](const hubro::CServiceContext& context) {
        return hubro::MakeTransactionHandlers(context, std::make_unique<RecordingHandlers>(),
                                              std::make_unique<FollowUp>(loaded, forwards, withDrivers));
    };
    // A driver whose ExecuteService takes 1.5 s.
    parts.reloadDrivers = [&] {
        // Holds the drivers step for 1.5 s and only then marks the drivers loaded, so a forward
        // made too early would be counted without drivers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        loaded = true;
    };
    hubro::CHubroService service(std::move(parts));
    ASSERT_EQ(service.Execute(), 1);
    // Polls in steps of at least 1 ms, up to 30000 steps, for the first forward, then stops the
    // service whether or not one came.
    for (int i = 0; i < 30000 && forwards == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    service.Stop();
    // Exactly one forward, made after the drivers were loaded, and one row in FluidTransactions.
    EXPECT_EQ(forwards.load(), 1);
    EXPECT_EQ(withDrivers.load(), 1);
    EXPECT_EQ(hubro_test::QueryText(db, "SELECT COUNT(*) FROM FluidTransactions"), "1");
}

}  // namespace
