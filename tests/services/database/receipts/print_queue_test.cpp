// The print thread: two printer modules on the simulated bus behind a real
// engine COM server, a COM port on a pseudo-terminal, and a spooler whose
// steps the test chooses to fail; and the printers' lines that several print
// threads share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/link/com_bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "receipts_test_support.h"
#include "services/database/receipts/print_queue.h"
#include "sim/simulator.h"
#include "tests/engine/link/sim_line.h"

namespace {

using receipts::PrintEntry;
using receipts::PrintList;
using receipts_test::TempDir;
using receipts_test::TestLog;

constexpr uint16_t kPrinter = 0x2000;
constexpr uint16_t kSecondPrinter = 0x2001;

PrintEntry Entry(const std::string& text, const std::string& destination, const std::string& winPrint = "0") {
    return {"42", "7", "1", destination, "", text, winPrint};
}

// A receipt of three pieces, every byte its letter, so that each piece on the
// line tells whose it is.
PrintEntry Lettered(const std::string& transNo, char letter, uint16_t printer) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", printer);
    return {transNo, "7", "1", address, "", std::string(40, letter), "0"};
}

// Waits until the predicate holds, at most 20 s (real time).
template <class F>
bool WaitUntil(F&& predicate) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The print threads' name, as the queue starts them.
constexpr char kPrintThread[] = "PrintQueueThread";

// Moves the fake clock on while the print threads work. It keeps the real
// clock's pace and never runs ahead of it: the simulated modules keep real
// time, and each wait of the port and of the server for them lasts at least as
// long in real time as it says. A pump held up loses that time rather than
// catch up in a jump, which would end early a wait begun meanwhile. A print
// thread seen in a wait of more than a second and at most a minute (a retry
// delay) has it passed at once: receipts for one printer take turns, so the
// line is not in use then. A longer wait is left to the stop that ends it.
class ClockPump {
public:
    explicit ClockPump(platform::ScopedClockOverride& clock)
        : thread_([this, &clock] {
              auto last = std::chrono::steady_clock::now();
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const auto now = std::chrono::steady_clock::now();
                  const int64_t realUs = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
                  last = now;
                  const int64_t fromUs = platform::NowUs();
                  int64_t toUs = fromUs + std::min<int64_t>(realUs, 2000);
                  for (const platform::FakeClockWait& w : platform::FakeClockWaits()) {
                      const int64_t ahead = w.deadlineUs - fromUs;
                      if (w.thread == kPrintThread && ahead > 1000000 && ahead <= 60000000)
                          toUs = std::max(toUs, w.deadlineUs);
                  }
                  clock.AdvanceUs(toUs - fromUs);
              }
          }) {}
    ~ClockPump() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PrinterModuleTest : public ::testing::Test {
protected:
    // Tests of long waits run the port and the print thread on a fake clock
    // that a pump moves on, installed before the port starts.
    virtual bool FakeClock() const { return false; }
    // A module's reply is waited for as long as it takes, unless a test is
    // about the time-outs.
    virtual engine::ComBusPortLimits Limits() const { return linktest::PatientLimits(); }
    void SetUp() override {
        if (FakeClock()) {
            clock = std::make_unique<platform::ScopedClockOverride>(1000000);
            pump = std::make_unique<ClockPump>(*clock);
        }
        ::setenv("VANTOR_RUNDIR", rundir.Path().c_str(), 1);
        engine::FrameReceivedEvent().Reset();
        support_test::WriteFile(ini.File("Vantoris.ini"), "");
        printer = &bus.AddModule("QA410", kPrinter);
        secondPrinter = &bus.AddModule("QA410", kSecondPrinter);
        engine::CComBusPort::LineOpener opener = linktest::SimLineOpener(bus.OpenSocketPair());
        bus.Start();
        port = std::make_unique<engine::CComBusPort>("COM1", ini.File("Vantoris.ini"), std::move(opener),
                                                     Limits());
        ASSERT_TRUE(port->Open());
        server = std::make_unique<engine::CComServer>(table);
        ASSERT_TRUE(server->Start(*port, {}));
        context.connectEngine = [] { return ConnectEngine(nullptr); };
        context.settings.pmPrintRetries = 2;
        context.settings.pmPrintRetryDelay = 3;
    }
    void TearDown() override {
        if (server) server->Stop();
        if (port) port->Close();
        bus.Stop();
        pump.reset();
        clock.reset();
        if (HasFailure()) {
            // What the test waited on last: the line and the log's end.
            const std::vector<std::string> lines = log.Lines();
            std::string tail;
            for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) tail += "\n  " + lines[i];
            ADD_FAILURE() << linktest::LineTail(bus, 16) << "\nthe log's last lines:" << tail;
        }
    }
    // CMD_PRINT requests the PC put on the line.
    int PrintSends() {
        int n = 0;
        for (const auto& f : bus.Frames()) {
            if (f.source == -1 && f.bytes.size() == 24 && f.bytes[0] == 0x20 && f.bytes[1] == 0x00 &&
                BusFrame::Command(f.bytes.data()) == 0x1E)
                ++n;
        }
        return n;
    }
    // The letters of the receipt pieces the PC put on the line, to either
    // printer, in the order sent.
    std::string Pieces() {
        std::string letters;
        for (const auto& f : bus.Frames()) {
            if (f.source == -1 && f.bytes.size() == 24 && f.bytes[0] == 0x20 && f.bytes[1] <= 0x01 &&
                BusFrame::Command(f.bytes.data()) == 0x1E)
                letters += static_cast<char>(f.bytes[7]);
        }
        return letters;
    }
    // On a thread of the queue's name.
    void Print(PrintList list) {
        std::thread([&] {
            platform::SetCurrentThreadName(kPrintThread);
            platform::Event stop(true);
            receipts::PrintQueueThread(std::move(list), context, stop);
        }).join();
    }

    std::unique_ptr<platform::ScopedClockOverride> clock;
    std::unique_ptr<ClockPump> pump;
    TestLog log;
    TempDir rundir, ini;
    sim::CSimulator bus{linktest::LoadTolerantTiming()};
    sim::CSimModule* printer = nullptr;
    sim::CSimModule* secondPrinter = nullptr;
    std::unique_ptr<engine::CComBusPort> port;
    engine::CModuleTable table;
    std::unique_ptr<engine::CComServer> server;
    receipts::PrintContext context;
};

TEST_F(PrinterModuleTest, ReceiptArrivesWholeAndInOrder) {
    support::CExtFormat f = receipts_test::Transaction42();
    PrintList list;
    receipts::AddReceiptToPrintQueue(f, list, "", "2000", "0", context.settings);
    const std::string text = list[0].text;
    ASSERT_NE(text.size() % 16, 0u);  // so the last piece carries the end mark
    Print(std::move(list));
    const auto receipts = printer->Receipts();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0], text);
    EXPECT_EQ(PrintSends(), static_cast<int>((text.size() + 15) / 16));
    EXPECT_EQ(log.Count("q-HubroS-RUN-PRQ:    QA      Printout[42:1] for Reel[7] in SphereNo[1] to QA[2000] with "
                        "Receipt[] -> SUCCESS"),
              1);
    EXPECT_EQ(log.Count("HubroS-RUN-PRQ: Print done -> close print thread."), 1);
}

TEST_F(PrinterModuleTest, PaperOutAndOfflineEndTheReceiptAtOnce) {
    const struct {
        sim::PaperState state;
        const char* line;
    } cases[] = {{sim::PaperState::PaperOut, "-> PRINTER PAPEROUT -> FAILED"},
                 {sim::PaperState::Offline, "-> PRINTER OFFLINE -> FAILED"}};
    for (const auto& c : cases) {
        printer->SetPaper(c.state);
        const int before = PrintSends();
        Print({Entry(std::string(40, 'x'), "2000")});
        EXPECT_EQ(PrintSends() - before, 1) << c.line;
        EXPECT_EQ(log.Count(c.line), 1);
        EXPECT_TRUE(printer->Receipts().empty());
    }
}

class SilentPrinterTest : public PrinterModuleTest {
protected:
    bool FakeClock() const override { return true; }
    engine::ComBusPortLimits Limits() const override { return linktest::LoadTolerantLimits(); }
};

// A reply that comes after the port has given up on it: the print thread
// cannot tell it from no reply and sends the piece again, which the module,
// unable to tell a resend, prints again. Seconds apart on the real clock: the
// port gives up after a quarter second, the reply comes after one and a half,
// the resend after three.
class LateReplyTest : public PrinterModuleTest {
protected:
    engine::ComBusPortLimits Limits() const override { return linktest::LoadTolerantLimits(); }
};

TEST_F(LateReplyTest, ALateReplyCostsAResendThatTheModulePrintsAgain) {
    const std::string text = std::string(16, 'A') + std::string(16, 'B') + std::string(8, 'C');
    printer->DelayReplies(1, std::chrono::milliseconds(1500));
    Print({Entry(text, "2000")});
    const auto receipts = printer->Receipts();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0], text.substr(0, 16) + text);
    EXPECT_EQ(PrintSends(), 4);
    EXPECT_EQ(log.Count("-> NO MODULE -> RETRY[1]"), 1);
    EXPECT_EQ(log.Count("with Receipt[] -> SUCCESS"), 1);
}

TEST_F(SilentPrinterTest, SilentModuleCostsOnePlusRetriesSends) {
    printer->SetSilent(true);
    const int64_t start = platform::NowMs();
    Print({Entry("short receipt", "2000")});
    EXPECT_EQ(PrintSends(), 3);
    EXPECT_EQ(log.Count("-> NO MODULE -> RETRY[1]"), 1);
    EXPECT_EQ(log.Count("-> NO MODULE -> RETRY[2]"), 1);
    EXPECT_EQ(log.Count("*-HubroS-RUN-PRQ:    QA      Printout[42:1] for Reel[7] in SphereNo[1] to QA[2000] with "
                        "Receipt[] -> NO MODULE -> FAILED"),
              1);
    EXPECT_GE(platform::NowMs() - start, 6000);
}

TEST_F(SilentPrinterTest, StopEndsTheRetryWaitAndDropsTheRest) {
    printer->SetSilent(true);
    context.settings.pmPrintRetries = 5;
    context.settings.pmPrintRetryDelay = 3600;
    receipts::CPrintQueue queue;
    queue.Start({Entry("first", "2000"), Entry("second", "COM9:")}, context);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PrintSends() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(PrintSends(), 1);
    queue.Stop();  // joins
    EXPECT_EQ(queue.RunningThreads(), 0u);
    EXPECT_LE(PrintSends(), 2);
    EXPECT_EQ(log.Count("NO MODULE -> FAILED"), 0);
    EXPECT_EQ(log.Count("Printout[42:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> STOPPED -> DROPPED"),
              1);
    EXPECT_EQ(log.Count("Printout[42:2] for Reel[7] in SphereNo[1] to[COM9:] with Receipt[] -> STOPPED -> DROPPED"),
              1);
    EXPECT_EQ(log.Count("HubroS-RUN-PRQ: Print done -> delete PrintQueue"), 1);
}

TEST_F(PrinterModuleTest, NoEngineGivesNoServer) {
    context.connectEngine = [] { return ComPtr<IEngineLink>(); };
    Print({Entry("x", "2000")});
    EXPECT_EQ(log.Count("-> NOSERVER -> FAILED"), 1);
    EXPECT_EQ(PrintSends(), 0);
}

// Lists queued one after the other while the first list's print thread is held
// before its first receipt until every other list's first receipt has either
// printed or said whom it waits for: every thread is at its receipt before the
// first sends a piece, whatever the machine's load.
TEST_F(PrinterModuleTest, ReceiptsForOnePrinterTakeTurnsInTheOrderQueued) {
    struct Queued {
        const char* transNo;
        std::vector<std::pair<char, uint16_t>> receipts;
    };
    const struct {
        const char* name;
        std::vector<Queued> lists;
        // "a<b": b's first piece after a's last; "b~a": b's first piece before a's last.
        std::vector<std::string> order;
        std::vector<std::string> waits;  // the 'q' lines of the receipts that waited
    } cases[] = {
        {"two lists for one printer",
         {{"1", {{'a', kPrinter}}}, {"2", {{'b', kPrinter}}}},
         {"a<b"},
         {"Printout[2:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS for Printout[1:1]"}},
        {"two printers: neither waits for the other",
         {{"1", {{'a', kPrinter}}}, {"2", {{'b', kSecondPrinter}}}},
         {"b~a"},
         {}},
        {"the order of Start, not of the threads: the first list's thread is at another printer",
         {{"1", {{'a', kSecondPrinter}, {'c', kPrinter}}}, {"2", {{'b', kPrinter}}}},
         {"a<c", "c<b"},
         {"Printout[2:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS for Printout[1:2]"}},
        {"a transaction's receipts for one printer back to back",
         {{"1", {{'a', kPrinter}, {'c', kPrinter}}}, {"2", {{'b', kPrinter}}}},
         {"a<c", "c<b"},
         {"Printout[2:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS for Printout[1:2]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.ClearRecording();
        const size_t before[] = {printer->Receipts().size(), secondPrinter->Receipts().size()};
        TestLog caseLog;
        receipts::CPrintQueue queue;
        for (size_t l = 0; l < c.lists.size(); ++l) {
            PrintList list;
            for (const auto& [letter, address] : c.lists[l].receipts)
                list.push_back(Lettered(c.lists[l].transNo, letter, address));
            receipts::PrintContext held = context;
            if (l == 0) {
                auto others = std::make_shared<std::vector<std::string>>();
                for (size_t o = 1; o < c.lists.size(); ++o) others->push_back(c.lists[o].transNo);
                held.connectEngine = [others, &caseLog, connect = context.connectEngine] {
                    WaitUntil([&] {
                        for (const std::string& t : *others) {
                            const std::string first = "Printout[" + t + ":1]";
                            if (caseLog.Count(first + " for Reel[7] in SphereNo[1] to[") == 0 &&
                                caseLog.Count("QA      " + first) == 0)
                                return false;
                        }
                        return true;
                    });
                    return connect();
                };
            }
            queue.Start(std::move(list), held);
        }
        ASSERT_TRUE(WaitUntil([&] { return queue.RunningThreads() == 0; }));
        const std::string pieces = Pieces();
        for (const std::string& o : c.order) {
            // "a<b": the first piece of b, the last of a; "b~a": the first of b, the last of a.
            const char firstOf = o[1] == '<' ? o[2] : o[0];
            const char lastOf = o[1] == '<' ? o[0] : o[2];
            const size_t first = pieces.find(firstOf);
            const size_t last = pieces.rfind(lastOf);
            ASSERT_NE(first, std::string::npos) << o << " in " << pieces;
            ASSERT_NE(last, std::string::npos) << o << " in " << pieces;
            if (o[1] == '<') {
                EXPECT_GT(first, last) << o << " in " << pieces;
            } else {
                EXPECT_LT(first, last) << o << " in " << pieces;
            }
        }
        // Each receipt printed whole, at its printer.
        for (const Queued& list : c.lists) {
            for (const auto& [letter, address] : list.receipts) {
                EXPECT_EQ(std::count(pieces.begin(), pieces.end(), letter), 3) << letter << " in " << pieces;
                const size_t p = address == kPrinter ? 0 : 1;
                const auto printed = (p == 0 ? printer : secondPrinter)->Receipts();
                EXPECT_TRUE(std::find(printed.begin() + static_cast<long>(before[p]), printed.end(),
                                      std::string(40, letter)) != printed.end())
                    << "the receipt of " << letter << " is not printed whole at " << std::hex << address;
            }
        }
        EXPECT_EQ(caseLog.Count("-> WAITS for"), static_cast<int>(c.waits.size()));
        for (const std::string& line : c.waits) EXPECT_EQ(caseLog.Count("q-HubroS-RUN-PRQ:    " + line), 1) << line;
    }
}

TEST_F(SilentPrinterTest, AReceiptWhoseRetriesAreSpentLetsTheNextGo) {
    sim::RequestDrop drop(3);  // the first piece and its two repeats
    drop.selector = CMD_PRINT.selector;
    drop.command = CMD_PRINT.command;
    printer->DropRequests(drop);
    receipts::CPrintQueue queue;
    queue.Start({Lettered("1", 'a', kPrinter)}, context);
    queue.Start({Lettered("2", 'b', kPrinter)}, context);
    ASSERT_TRUE(WaitUntil([&] { return queue.RunningThreads() == 0; }));
    EXPECT_EQ(Pieces(), "aaabbb");
    EXPECT_EQ(log.Count("Printout[1:1] for Reel[7] in SphereNo[1] to QA[2000] with Receipt[] -> NO MODULE -> "
                        "RETRY[2]"),
              1);
    EXPECT_EQ(log.Count("Printout[1:1] for Reel[7] in SphereNo[1] to QA[2000] with Receipt[] -> NO MODULE -> "
                        "FAILED"),
              1);
    EXPECT_EQ(log.Count("Printout[2:1] for Reel[7] in SphereNo[1] to QA[2000] with Receipt[] -> SUCCESS"), 1);
    EXPECT_EQ(printer->Receipts(), std::vector<std::string>{std::string(40, 'b')});
}

TEST_F(SilentPrinterTest, StopEndsTheWaitForATurnAndEmptiesTheLines) {
    printer->SetSilent(true);
    context.settings.pmPrintRetries = 5;
    context.settings.pmPrintRetryDelay = 3600;
    receipts::CPrintQueue queue;
    queue.Start({Lettered("1", 'a', kPrinter)}, context);
    // Its second receipt, for the other printer, waits behind its first.
    queue.Start({Lettered("2", 'b', kPrinter), Lettered("2", 'c', kSecondPrinter)}, context);
    queue.Start({Lettered("3", 'd', kPrinter)}, context);
    ASSERT_TRUE(WaitUntil([&] { return PrintSends() >= 1 && log.Count("-> WAITS for") == 2; }));
    EXPECT_EQ(log.Count("Printout[2:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS for "
                        "Printout[1:1]"),
              1);
    EXPECT_EQ(log.Count("Printout[3:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS for "
                        "Printout[2:1]"),
              1);
    queue.Stop();  // joins
    EXPECT_EQ(queue.RunningThreads(), 0u);
    const std::string pieces = Pieces();
    EXPECT_EQ(pieces.find_first_not_of('a'), std::string::npos) << pieces;
    EXPECT_LE(pieces.size(), 2u) << pieces;
    for (const char* dropped : {"Printout[1:1] for Reel[7] in SphereNo[1] to[2000]",
                                "Printout[2:1] for Reel[7] in SphereNo[1] to[2000]",
                                "Printout[2:2] for Reel[7] in SphereNo[1] to[2001]",
                                "Printout[3:1] for Reel[7] in SphereNo[1] to[2000]"})
        EXPECT_EQ(log.Count(std::string("*-HubroS-RUN-PRQ:    ") + dropped + " with Receipt[] -> STOPPED -> DROPPED"),
                  1)
            << dropped;
    EXPECT_EQ(log.Count("NO MODULE -> FAILED"), 0);

    // After the restart the first new receipt has its turn at once.
    printer->SetSilent(false);
    queue.Restart();
    queue.Start({Lettered("4", 'e', kPrinter)}, context);
    ASSERT_TRUE(WaitUntil([&] { return queue.RunningThreads() == 0; }));
    EXPECT_EQ(log.Count("Printout[4:1] for Reel[7] in SphereNo[1] to QA[2000] with Receipt[] -> SUCCESS"), 1);
    EXPECT_EQ(log.Count("Printout[4:1] for Reel[7] in SphereNo[1] to[2000] with Receipt[] -> WAITS"), 0);
    EXPECT_EQ(printer->Receipts(), std::vector<std::string>{std::string(40, 'e')});
}

TEST(PrintDestinationTest, DestinationRuleInItsOrder) {
    using K = receipts::Destination;
    const struct {
        const char* destination;
        const char* winPrint;
        K::Kind kind;
        uint16_t address;
    } cases[] = {
        {"2001", "0", K::kPrinterModule, 0x2001}, {"1FFF", "-1", K::kSpooler, 0},
        {"1FFF", "0", K::kNone, 0},                {"COM1:", "0", K::kPort, 0},
        {"LPT2:", "0", K::kPort, 0},               {"COM1", "0", K::kNone, 0},
        {"com1:", "0", K::kNone, 0},               {"Face", "-1", K::kPrinterModule, 0xFACE},
        {"Office", "-1", K::kSpooler, 0},          {"COM1:", "-1", K::kSpooler, 0},
    };
    for (const auto& c : cases) {
        const auto d = receipts::ClassifyDestination(Entry("", c.destination, c.winPrint));
        EXPECT_EQ(d.kind, c.kind) << c.destination;
        EXPECT_EQ(d.address, c.address) << c.destination;
    }
}

// A pseudo-terminal named as COM7 in the [Ports] map.
class PortPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::ptsname(master);
        // Keep the line alive between the print thread's open and close.
        keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        context.systemIni = dir.File("Vantoris.ini");
        support_test::WriteFile(context.systemIni, "[Ports]\nCOM7=" + slave + "\n");
    }
    void TearDown() override {
        ::close(keep);
        ::close(master);
    }
    std::string ReadMaster(size_t count) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
        }
        // Nothing more may follow.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    TestLog log;
    TempDir dir;
    int master = -1, keep = -1;
    std::string slave;
    receipts::PrintContext context;
};

TEST_F(PortPrinterTest, PortGetsCrLfLineEndsUpToTheFirstZeroByte) {
    platform::Event stop(true);
    receipts::PrintQueueThread({Entry(std::string("A\x1B-1\nB\n\nC\0tail\n", 15), "COM7:")}, context, stop);
    EXPECT_EQ(ReadMaster(10), "A\x1B-1\r\nB\r\n\r\nC");
    EXPECT_EQ(log.Count("q-HubroS-RUN-PRQ:    Port    Printout[42:1] for Reel[7] in SphereNo[1] to Port[COM7:] "
                        "with Receipt[] -> SUCCESS"),
              1);
}

TEST_F(PortPrinterTest, NamesThatAreNoPortAreNotFound) {
    platform::Event stop(true);
    receipts::PrintQueueThread({Entry("x", "COMX:"), Entry("x", "COM../../etc/passwd:"), Entry("x", "COM1")},
                               context, stop);
    EXPECT_EQ(log.Count("-> PRINTER NOT FOUND -> FAILED"), 2);
    EXPECT_EQ(log.Count("Printout[42:3]"), 0);  // COM1 without a colon is dropped silently
}

// A spooler whose steps fail where the test says.
struct SpoolRecord {
    std::vector<std::string> steps;
    std::string failAt;
    std::string data;
};

class FakeJob final : public receipts::ISpoolJob {
public:
    explicit FakeJob(SpoolRecord& r) : r_(r) {}
    ~FakeJob() override { r_.steps.push_back("Close"); }
    bool StartDoc(const std::string& name) override { return Step("StartDoc:" + name, "StartDoc"); }
    bool StartPage() override { return Step("StartPage", "StartPage"); }
    bool Write(std::string_view data) override {
        r_.data.assign(data);
        return Step("Write", "Write");
    }
    bool EndPage() override { return Step("EndPage", "EndPage"); }
    bool EndDoc() override { return Step("EndDoc", "EndDoc"); }

private:
    bool Step(const std::string& record, const std::string& name) {
        r_.steps.push_back(record);
        return r_.failAt != name;
    }
    SpoolRecord& r_;
};

class FakeSpooler final : public receipts::ISpooler {
public:
    explicit FakeSpooler(SpoolRecord& r) : r_(r) {}
    std::unique_ptr<receipts::ISpoolJob> Open(const std::string& printer) override {
        r_.steps.push_back("Open:" + printer);
        if (r_.failAt == "Open") return nullptr;
        return std::make_unique<FakeJob>(r_);
    }

private:
    SpoolRecord& r_;
};

TEST(SpoolerPrintTest, EachFailingStepHasItsLineAndUndoesWhatBegan) {
    const std::string raw = std::string("\x1B@receipt\0after", 15);
    const struct {
        const char* failAt;
        const char* line;
        std::vector<std::string> steps;
    } cases[] = {
        {"", "q-HubroS-RUN-PRQ:    Windows printout[42:1] to[Office] Reel[7] with Receipt[] to spooler -> SUCCESS",
         {"Open:Office", "StartDoc:My Document", "StartPage", "Write", "EndPage", "EndDoc", "Close"}},
        {"Open", "spooler[Office] with Receipt[] ->  Printer is offline -> FAILED", {"Open:Office"}},
        {"StartDoc", "-> Send start doc -> FAILED", {"Open:Office", "StartDoc:My Document", "Close"}},
        {"StartPage", "-> Send start page -> FAILED",
         {"Open:Office", "StartDoc:My Document", "StartPage", "EndDoc", "Close"}},
        {"Write", "-> Send document -> FAILED",
         {"Open:Office", "StartDoc:My Document", "StartPage", "Write", "EndPage", "EndDoc", "Close"}},
        {"EndPage", "-> Send end page -> FAILED",
         {"Open:Office", "StartDoc:My Document", "StartPage", "Write", "EndPage", "EndDoc", "Close"}},
        {"EndDoc", "-> Send end doc -> FAILED",
         {"Open:Office", "StartDoc:My Document", "StartPage", "Write", "EndPage", "EndDoc", "Close"}},
    };
    for (const auto& c : cases) {
        TestLog log;
        SpoolRecord record;
        record.failAt = c.failAt;
        receipts::PrintContext context;
        context.spooler = std::make_shared<FakeSpooler>(record);
        platform::Event stop(true);
        receipts::PrintQueueThread({Entry(raw, "Office", "-1")}, context, stop);
        EXPECT_EQ(record.steps, c.steps) << c.failAt;
        EXPECT_EQ(log.Count(c.line), 1) << c.failAt;
        EXPECT_EQ(log.Count("x-HubroS-RUN-PRQ:    Dummy row"), 1);
        if (std::find(record.steps.begin(), record.steps.end(), "Write") != record.steps.end()) {
            EXPECT_EQ(record.data, raw);  // the full length, control codes untouched
        }
    }
}

}  // namespace
