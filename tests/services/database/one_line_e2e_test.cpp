// The engine and the simulated modules hear one line, end to end: the engine
// program with Hubro.so on the bus simulator in real timing on its
// pseudo-terminal, and a private database (a SQLite file or a MariaDB
// server's). Modules claim the line while the engine writes its syncs, its
// 0xFF fill and its receipts' requests, so bytes of both meet in one slot; as
// a real line gives the AND of aligned bytes, every station hears it, and the
// engine and the modules take the same frames. Every dispense is then one row
// (each has a volume of its own, so that a double cannot hide), its stock
// booked once, its receipt printed once, and no dispense ends without an
// answer.
//
// Rows, each on both databases:
// - four reels of two reel hosts dispensing together, their receipts on the
//   shared printer module 2000, 10 dispenses each: the printer's output, read
//   as one text, holds each receipt as one run of lines, in the order the
//   records were stored, while records are stored as earlier receipts print
//   (the line record shows it);
// - eight reels on a bus of 256 modules asking PIN, work order and tank, then
//   recording: one round in turn, two all at once;
// - a reel host's record whose claim meets the engine's sync: the simulator
//   starts the claim as the engine's 0xFF arrives, so that the engine's byte
//   lands on the record's first byte.
//
// With VANTOR_LINE_LONG_FORM=1 the first two run long (50 dispenses a reel;
// 20 rounds in turn and 40 all at once). Each row prints what the line record
// says: the longest gap inside a module's frame, the frames a pause cut and
// the frames the engine's byte met.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"
#include "tests/services/database/line_record.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
constexpr long long kStock = 10000;
// The receipt: as long as the built-in one, in 16-byte lines (one piece on the
// bus each), every line naming its transaction and the last its volume, so that
// the printer's output tells whose each line is: receipts that met at the
// shared printer would show as runs cut into by another's lines.
constexpr int kReceiptLines = 15;
const std::string kReceiptLine = "T%-14@01\n";
const std::string kReceiptEnd = "V%.2@09\n";

// Polls until the predicate holds or the time is up, counting the time the
// predicate takes too (it reads a long log).
template <class F>
bool WaitUntil(F&& predicate, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

bool LongForm() {
    const char* v = std::getenv("VANTOR_LINE_LONG_FORM");
    return v && std::string(v) == "1";
}

enum class Bus { SharedPrinter, FullBus, SyncOnClaim };

struct Row {
    const char* name;
    DbKind kind;
    Bus bus;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

const Row kRows[] = {
    {"FourReelsOnASharedPrinterSqlite", DbKind::Sqlite, Bus::SharedPrinter},
    {"FourReelsOnASharedPrinterMariaDb", DbKind::MariaDb, Bus::SharedPrinter},
    {"EightReelsOnAFullBusSqlite", DbKind::Sqlite, Bus::FullBus},
    {"EightReelsOnAFullBusMariaDb", DbKind::MariaDb, Bus::FullBus},
    {"ARecordsClaimMeetsTheEnginesSyncSqlite", DbKind::Sqlite, Bus::SyncOnClaim},
    {"ARecordsClaimMeetsTheEnginesSyncMariaDb", DbKind::MariaDb, Bus::SyncOnClaim},
};

// One dispense of the run, each with a volume of its own.
struct Planned {
    std::string name;
    int module;
    int point;
    int reel;
    int tank;
    std::string pin;
    int valveOpenMs;
    double volume;
};

// Played phase by phase; in a phase every lane at once, each lane's
// dispenses one after the other.
using Lanes = std::vector<std::vector<size_t>>;

struct Plan {
    std::string scenario;
    std::vector<Planned> dispenses;
    std::vector<Lanes> phases;
    std::vector<std::string> modules;  // what the engine lists before the run starts
    bool receipts = false;             // each reel's receipts go to the printer module 2000
};

std::string DispenseSection(const Planned& d) {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "\n[Dispense %s]\nModule=%04X\nPoint=%d\nReel=%d\nTank=%d\nPin=%s\nJob=WO-1\nJobCheck=job\n"
        "TankCheck=bcd\nRequested=%.2f\nDispensed=%.2f\nValveOpenMs=%d\n",
        d.name.c_str(), d.module, d.point, d.reel, d.tank, d.pin.c_str(), d.volume, d.volume,
        d.valveOpenMs);
    return text;
}

// Reel r's operator keys r four times.
std::string ReelPin(int reel) {
    return std::string(4, static_cast<char>('0' + reel));
}

Plan MakePlan(Bus bus) {
    Plan plan;
    auto add = [&](int module, int point, int reel, int tank, const std::string& pin,
                   int valveOpenMs) {
        Planned d{"d" + std::to_string(plan.dispenses.size() + 1),
                  module,
                  point,
                  reel,
                  tank,
                  pin,
                  valveOpenMs,
                  1.0 + 0.01 * static_cast<double>(plan.dispenses.size())};
        plan.dispenses.push_back(d);
        return plan.dispenses.size() - 1;
    };
    const std::string& printer = hubro_test::kPrinterModuleScenario;
    switch (bus) {
        case Bus::SharedPrinter: {
            // Reel hosts 1000 (reels 1 and 2) and 1001 (reels 3 and 4); reels
            // 1 and 3 draw from tank 1, 2 and 4 from tank 2. Each valve stays
            // open long enough for the line to fall quiet at times: with four
            // lanes of short dispenses the reels' frames follow each other so
            // closely that the printer module's requests wait for the last
            // record, and the receipts would print only after the records.
            plan.scenario = "[Bus]\nTiming=real\nComPort=1\n";
            for (int host = 0; host < 2; ++host)
                plan.scenario += "\n[Module reel host " + std::to_string(host) +
                                 "]\nType=KVNX310\nAddress=" + std::to_string(1000 + host) +
                                 "\nStatus=text\nSphere=1\nPoints=2\n";
            plan.scenario += printer;
            const int perReel = LongForm() ? 50 : 10;
            Lanes lanes(4);
            for (int round = 0; round < perReel; ++round)
                for (int r = 0; r < 4; ++r)
                    lanes[static_cast<size_t>(r)].push_back(
                        add(0x1000 + r / 2, r % 2 + 1, r + 1, r % 2 + 1, ReelPin(r + 1), 1500));
            plan.phases.push_back(lanes);
            plan.modules = {"1000 KVNX310", "1001 KVNX310", "2000 QA410"};
            plan.receipts = true;
            break;
        }
        case Bus::FullBus: {
            // Reel hosts 1000 to 1007 of the 256, point 1 each as reels 1 to 8.
            plan.scenario = engine_test::Scenario256Text();
            const int rounds = LongForm() ? 20 : 1;
            for (int round = 0; round < rounds; ++round) {
                Lanes inTurn(1);
                for (int r = 0; r < 8; ++r)
                    inTurn[0].push_back(add(0x1000 + r, 1, r + 1, r % 2 + 1, "1234", 300));
                plan.phases.push_back(inTurn);
            }
            for (int round = 0; round < 2 * rounds; ++round) {
                Lanes atOnce(8);
                for (int r = 0; r < 8; ++r)
                    atOnce[static_cast<size_t>(r)].push_back(
                        add(0x1000 + r, 1, r + 1, r % 2 + 1, "1234", 300));
                plan.phases.push_back(atOnce);
            }
            for (int r = 0; r < 8; ++r)
                plan.modules.push_back("100" + std::to_string(r) + " KVNX310");
            break;
        }
        case Bus::SyncOnClaim:
            // Reel host 1000 (reel 1, tank 1), its valve open long enough for
            // the test to arm the claim after the tank's answer.
            plan.scenario = hubro_test::kOneReelHostScenario + printer;
            plan.phases.push_back(Lanes{{add(0x1000, 1, 1, 1, "1111", 1500)}});
            plan.modules = {"1000 KVNX310", "2000 QA410"};
            plan.receipts = true;
            break;
    }
    for (const Planned& d : plan.dispenses) plan.scenario += DispenseSection(d);
    return plan;
}

// Whose a receipt's line is, printed or in a piece on the line: "T<number>"
// names its transaction, "V<volume>" its dispense's volume, which the stored
// rows turn into the number. Empty for any other text.
std::string LineOwner(std::string_view line, const std::map<long, std::string>& byVolume) {
    if (line.starts_with("T")) {
        const std::string number(line.substr(1, line.find_first_of(" \n", 1) - 1));
        return number.empty() || number.find_first_not_of("0123456789") != std::string::npos ? "" : number;
    }
    if (line.starts_with("V")) {
        const auto it = byVolume.find(std::lround(std::atof(std::string(line.substr(1)).c_str()) * 100));
        return it == byVolume.end() ? "" : it->second;
    }
    return "";
}

// A run of the printer's lines that belong to one transaction.
struct PrintedRun {
    std::string transNo;
    int numberLines = 0;  // "T..."
    int volumeLines = 0;  // "V..."
};

// The printer's output read as one text (the simulator's list of receipts cut
// where a piece held a zero byte, its own marks left out): runs of lines of one
// transaction, in the order printed. A line of nobody's goes to `strays`.
std::vector<PrintedRun> PrintedRuns(const std::string& printed, const std::map<long, std::string>& byVolume,
                                    std::vector<std::string>& strays) {
    std::vector<PrintedRun> runs;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("--- ")) continue;
        const std::string owner = LineOwner(line, byVolume);
        if (owner.empty()) {
            strays.push_back(line);
            continue;
        }
        if (runs.empty() || runs.back().transNo != owner) runs.push_back({owner});
        ++(line.starts_with("T") ? runs.back().numberLines : runs.back().volumeLines);
    }
    return runs;
}

// From the line record (one clock for all): when each transaction's receipt
// had its first and its last piece on the line, and when each record was
// answered.
struct ReceiptTimes {
    struct Span {
        double first = -1;
        double last = -1;
    };
    std::map<long, Span> pieces;                     // by transaction number
    std::vector<std::pair<long, double>> answers;    // transaction number, time
};

ReceiptTimes ReadReceiptTimes(const std::vector<hubro_test::RecordedFrame>& frames,
                              const std::map<long, std::string>& byVolume) {
    ReceiptTimes times;
    std::string recordOf;  // the transaction of the record the next acknowledgement answers
    for (const hubro_test::RecordedFrame& f : frames) {
        const uint8_t* b = f.bytes.data();
        if (f.source == -1 && f.bytes.size() == kRequest24Length && b[0] == 0x20 && b[1] == 0x00 &&
            BusFrame::Command(b) == CMD_PRINT.command) {
            const std::string owner =
                LineOwner(std::string_view(reinterpret_cast<const char*>(b + BusFrame::kPayload), 16), byVolume);
            if (owner.empty()) continue;
            ReceiptTimes::Span& span = times.pieces[std::atol(owner.c_str())];
            if (span.first < 0) span.first = f.at;
            span.last = f.at;
        } else if (f.source >= 0 && f.bytes.size() > 0x36 && b[0] == (ADDRESS_DATABASE >> 8) &&
                   b[1] == (ADDRESS_DATABASE & 0xFF) && b[3] == FRAME_TRANSACTION) {
            const auto it = byVolume.find(std::lround(BcdToDouble(platform::ReadLe32(b + 0x32)) * 100));
            recordOf = it == byVolume.end() ? "" : it->second;
        } else if (f.source == -1 &&
                   std::equal(f.bytes.begin(), f.bytes.end(), kRecordAck.begin(), kRecordAck.end())) {
            if (!recordOf.empty()) times.answers.emplace_back(std::atol(recordOf.c_str()), f.at);
            recordOf.clear();
        }
    }
    return times;
}

// A record answered between the first and the last piece of an earlier
// transaction's receipt, which is when two receipts could meet at the printer:
// the first such, described, or "" when there is none.
std::string RecordAnsweredDuringAnEarlierReceipt(const ReceiptTimes& times) {
    for (const auto& [record, at] : times.answers) {
        for (const auto& [earlier, span] : times.pieces) {
            if (earlier >= record) break;
            if (span.first < at && at < span.last) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "TransNo %ld answered at %.3f s, while TransNo %ld's receipt was printing (%.3f to %.3f s)",
                              record, at, earlier, span.first, span.last);
                return text;
            }
        }
    }
    return "";
}

class OneLineTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        // The print threads' lines too ('q'), and room for a long form's.
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstv", "200000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        hubro_test::InsertTwoTankRows(db_, "Line Operator",
                                      {.stock = kStock, .maximum = 20000, .allocated = 100000});
        std::filesystem::create_directories(folder_.File("Reciept/PC"));
        std::string receipt;
        for (int i = 0; i < kReceiptLines; ++i) receipt += kReceiptLine;
        std::ofstream(folder_.File("Reciept/PC/line.rcp")) << receipt + kReceiptEnd;
        auto db = db_.Connect();
        for (int reel = 1; reel <= 4; ++reel) {
            db.Execute(
                "INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
                "VALUES (?, ?, ?, 'ABCDEFGH', '')",
                {"Reel " + std::to_string(reel) + " Operator", ReelPin(reel),
                 std::to_string(10 + reel)});
            if (plan_.receipts)
                db.Execute(
                    "INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, "
                    "WinPrint) "
                    "VALUES (?, ?, '1', 'line.rcp', '2000', 0)",
                    {reel, std::to_string(reel)});
        }
    }

    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    std::string Evidence() const {
        return "service log:\n" + hubro_test::HubroLogText(folder_) + "\nengine log:\n" +
               folder_.Log();
    }

    // Plays one phase: each lane's next dispense starts when its last one has
    // ended. The outcome of each goes to outcomes_.
    void Play(const Lanes& lanes) {
        std::vector<size_t> next(lanes.size(), 0);
        std::vector<long> running(lanes.size(), -1);
        size_t count = 0;
        for (const auto& lane : lanes) count += lane.size();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(120 + 20 * count);
        for (;;) {
            bool busy = false;
            for (size_t l = 0; l < lanes.size(); ++l) {
                if (running[l] >= 0) {
                    const std::string& name = plan_.dispenses[static_cast<size_t>(running[l])].name;
                    const std::string result = bus_.Control("result " + name);
                    if (result == "result " + name + " none") {
                        busy = true;
                        continue;
                    }
                    outcomes_[name] = result.substr(result.rfind(' ') + 1);
                    records_[name] = bus_.Control("record " + name);
                    running[l] = -1;
                }
                if (next[l] < lanes[l].size()) {
                    const size_t d = lanes[l][next[l]++];
                    const std::string& name = plan_.dispenses[d].name;
                    ASSERT_EQ(bus_.Control("dispense " + name), "dispense " + name + " started");
                    running[l] = static_cast<long>(d);
                    busy = true;
                }
            }
            if (!busy) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "dispenses still running";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // What the printer printed (kept in the folder).
    std::string PrintedText() const {
        const std::string printed = bus_.Receipts("2000");
        std::ofstream(folder_.File("receipts.txt")) << printed;
        return printed;
    }
    // The printed lines of the receipts: "T<transaction>" and "V<volume>",
    // each with its count.
    static std::map<std::string, int> PrintedLines(const std::string& printed) {
        std::map<std::string, int> lines;
        std::istringstream in(printed);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("T") || line.starts_with("V"))
                ++lines[line.substr(0, line.find(' '))];
        }
        return lines;
    }
    // Print threads ended: one per stored dispense with a receipt.
    size_t PrintThreadsEnded() const {
        return CountContaining(hubro_test::HubroLog(folder_),
                               "HubroS-RUN-PRQ: Print done -> close print thread.");
    }

    const Plan plan_ = MakePlan(GetParam().bus);
    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    const std::string record_ = folder_.File("line.rec");
    engine_test::BusSimulator bus_{
        folder_.Path(), WriteScenario(),
        engine_test::BusOptions{.realTiming = true, .recordFile = record_}};
    std::map<std::string, std::string> outcomes_;
    std::map<std::string, std::string> records_;

private:
    std::string WriteScenario() const {
        const std::string path = folder_.File("line.ini");
        std::ofstream(path) << plan_.scenario;
        return path;
    }
};

TEST_P(OneLineTest, EveryDispenseIsOneRowBookedAndPrintedOnce) {
    const Row& row = GetParam();
    const auto started = std::chrono::steady_clock::now();
    auto engine = hubro_test::StartHubroEngine(folder_, plan_.modules);

    std::unique_ptr<std::thread> syncs;
    std::atomic<bool> played = false;
    if (row.bus == Bus::SyncOnClaim) {
        ASSERT_EQ(bus_.Control("dispense d1"), "dispense d1 started");
        // The tank is answered and the valve open: the record that follows
        // claims the line as the engine's next sync comes, which the test's
        // requests to the printer module bring.
        ASSERT_TRUE(WaitFor(
            [&] {
                return CountContaining(hubro_test::HubroLog(folder_), "rvolume[1.00] -> VALID") > 0;
            },
            kStartMs))
            << Evidence();
        ASSERT_EQ(bus_.Control("claim-on-sync 1000"), "ok");
        syncs = std::make_unique<std::thread>([&] {
            auto link = engine_test::ConnectToEngine(folder_, kStartMs);
            uint8_t request[kRequest12Length];
            BuildRequest12(request, 0x2000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
            while (link && !played) {
                uint8_t replyLength = 0;
                uint8_t reply[256];
                link->Transact(kRequest12Length, request, &replyLength, reply);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        WaitFor([&] { return bus_.Control("result d1") != "result d1 none"; }, 60000);
        played = true;
        syncs->join();
        outcomes_["d1"] = bus_.Control("result d1").substr(10);
        records_["d1"] = bus_.Control("record d1");
    } else {
        for (const Lanes& phase : plan_.phases) {
            Play(phase);
            if (HasFatalFailure()) return;
        }
    }
    const double playedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every row stored and every receipt printed (the print queue runs on its own).
    const std::string count = std::to_string(plan_.dispenses.size());
    WaitFor(
        [&] {
            return Query("SELECT COUNT(*) FROM FluidTransactions") == count &&
                   hubro_test::SpoolEmpty(folder_);
        },
        hubro_test::kSpoolStoredMs);
    if (plan_.receipts)
        WaitUntil([&] { return PrintThreadsEnded() >= plan_.dispenses.size(); },
                  std::chrono::seconds(60 + 2 * plan_.dispenses.size()));
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    const std::string printedText = plan_.receipts ? PrintedText() : std::string();
    const std::map<std::string, int> printed = PrintedLines(printedText);
    auto timesPrinted = [&](const std::string& line) {
        const auto it = printed.find(line);
        return it == printed.end() ? 0 : it->second;
    };
    ASSERT_TRUE(bus_.Quit(5000));

    const hubro_test::LineRecordFacts facts =
        hubro_test::ReadLineFacts(engine_test::ReadBusRecord(record_, true));
    std::map<std::string, size_t> ended;
    for (const auto& [name, outcome] : outcomes_) ++ended[outcome];
    std::string endings;
    for (const auto& [outcome, n] : ended) endings += " " + outcome + " " + std::to_string(n);
    std::printf("%s: %zu dispenses in %.0f s, ended:%s\n%s\n", row.name, plan_.dispenses.size(),
                playedSeconds, endings.c_str(), hubro_test::DescribeLineFacts(facts).c_str());
    const std::vector<std::string> engineLog = folder_.LogTexts();
    std::printf("replies withheld: %zu, answered from a kept reply: %zu\n",
                CountContaining(engineLog, "withheld: a"),
                CountContaining(engineLog, "answered with the reply kept for it"));
    // The waits for a module's bytes after a CTS fall, per 1,000 of the PC's frames.
    for (const std::string who : {"reply", "request"}) {
        const std::string waited = "Net: " + who + " to [";
        size_t yes = 0, no = 0;
        for (const std::string& line : engineLog) {
            if (line.find(waited) == std::string::npos || line.find("] waited [") == std::string::npos) continue;
            ++(line.find("frame came [yes]") != std::string::npos ? yes : no);
        }
        const bool reply = who == "reply";
        const size_t frames = reply ? facts.pcReplies : facts.pcRequests;
        std::printf("%s waited after a CTS fall: %zu of %zu (%.1f per 1,000; a frame came %zu, none %zu)\n",
                    reply ? "replies" : "requests", yes + no, frames, frames ? 1000.0 * static_cast<double>(yes + no) / static_cast<double>(frames) : 0.0,
                    yes, no);
    }

    // Each dispense "done", its row once (by reel and volume), each row's receipt once.
    std::map<std::pair<std::string, long>, std::vector<std::string>> rows;
    {
        auto db = db_.Connect();
        auto r = db.Query("SELECT TransactionNo, ReelNo, \"Disp Volume\" FROM FluidTransactions");
        while (r.Next())
            rows[{r.Get("ReelNo"), std::lround(std::atof(r.Get("Disp Volume").c_str()) * 100)}]
                .push_back(r.Get("TransactionNo"));
    }
    // A receipt is printed once: fewer than twice its lines. A line more comes
    // from a piece sent again after its reply was lost on the line; a receipt
    // short of its lines is one the service gave up on, and says so.
    const std::vector<std::string> serviceLog = hubro_test::HubroLog(folder_);
    auto logSays = [&](const std::string& number, const std::string& what) {
        for (const std::string& line : serviceLog)
            if (line.find("Printout[" + number + ":1]") != std::string::npos &&
                line.find(what) != std::string::npos)
                return true;
        return false;
    };
    auto gaveUp = [&](const std::string& number) { return logSays(number, "-> FAILED"); };
    size_t whole = 0, pieceAgain = 0, givenUp = 0, once = 0, more = 0, missing = 0;
    double drawn[3] = {0, 0, 0};
    size_t stored = 0;
    for (const Planned& d : plan_.dispenses) {
        SCOPED_TRACE(d.name + " at reel " + std::to_string(d.reel));
        EXPECT_EQ(outcomes_[d.name], "done") << records_[d.name];
        const auto it = rows.find({std::to_string(d.reel), std::lround(d.volume * 100)});
        if (it == rows.end()) {
            ++missing;
            ADD_FAILURE() << "no row";
            continue;
        }
        EXPECT_EQ(it->second.size(), 1u) << "stored " << it->second.size() << " times";
        (it->second.size() == 1 ? once : more) += 1;
        stored += it->second.size();
        drawn[d.tank] += d.volume;
        if (plan_.receipts) {
            const std::string number = it->second.front();
            char volume[16];
            std::snprintf(volume, sizeof volume, "V%.2f", d.volume);
            const int lines = timesPrinted("T" + number);
            EXPECT_LT(lines, 2 * kReceiptLines) << "the receipt of TransNo " << number << " twice";
            if (lines >= kReceiptLines && timesPrinted(volume) > 0) {
                ++whole;
                pieceAgain += lines > kReceiptLines;
            } else {
                ++givenUp;
                EXPECT_TRUE(gaveUp(number))
                    << "the receipt of TransNo " << number << " is short of lines (" << lines
                    << ") and the service did not give it up";
            }
        }
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), std::to_string(stored))
        << "rows of no dispense";

    // The printer's output as one text: each transaction's lines one run, the
    // runs in the order the records were stored (their numbers ascending), a run
    // short only for a receipt the service gave up and with a line again only
    // where it sent a piece again.
    std::map<long, std::string> byVolume;
    for (const auto& [reelAndVolume, numbers] : rows)
        if (numbers.size() == 1) byVolume[reelAndVolume.second] = numbers.front();
    if (plan_.receipts) {
        std::vector<std::string> strays;
        const std::vector<PrintedRun> runs = PrintedRuns(printedText, byVolume, strays);
        EXPECT_TRUE(strays.empty()) << "printed lines of no receipt, the first: " << strays.front();
        // Each kind of fault with its count and its first few runs.
        struct Faults {
            explicit Faults(const char* w) : what(w) {}
            const char* what;
            size_t count = 0;
            std::string first;
            void Add(size_t run, const std::string& text) {
                if (++count <= 5) first += "\n  run " + std::to_string(run) + ": " + text;
            }
        } mixed{"receipts whose lines are not one run: another receipt's lines came between them"},
            outOfOrder{"runs after a run of a later TransNo"},
            shortRun{"short runs of a receipt the service did not give up (no FAILED line)"},
            again{"runs with a line printed again where the service sent no piece again (no RETRY line)"};
        std::map<std::string, size_t> runsOf;
        for (size_t i = 0; i < runs.size(); ++i) {
            const PrintedRun& run = runs[i];
            const std::string lines = std::to_string(run.numberLines) + " + " + std::to_string(run.volumeLines);
            if (++runsOf[run.transNo] == 2) mixed.Add(i + 1, "TransNo " + run.transNo + " again");
            if (i > 0 && std::atol(run.transNo.c_str()) <= std::atol(runs[i - 1].transNo.c_str()))
                outOfOrder.Add(i + 1, "TransNo " + run.transNo + " after TransNo " + runs[i - 1].transNo);
            if ((run.numberLines < kReceiptLines || run.volumeLines < 1) && !gaveUp(run.transNo))
                shortRun.Add(i + 1, "TransNo " + run.transNo + ", " + lines + " lines");
            if ((run.numberLines > kReceiptLines || run.volumeLines > 1) && !logSays(run.transNo, "-> RETRY["))
                again.Add(i + 1, "TransNo " + run.transNo + ", " + lines + " lines");
        }
        for (const Faults* f : {&mixed, &outOfOrder, &shortRun, &again})
            EXPECT_EQ(f->count, 0u) << f->what << " (of " << runs.size() << " runs; printed in receipts.txt)"
                                    << f->first;
        std::printf("printed runs: %zu, receipts mixed with another: %zu, runs out of order: %zu\n", runs.size(),
                    mixed.count, outOfOrder.count);
    }
    if (row.bus == Bus::SharedPrinter) {
        // The premise: a record was stored while an earlier receipt printed.
        const ReceiptTimes times = ReadReceiptTimes(facts.frames, byVolume);
        const std::string overlap = RecordAnsweredDuringAnEarlierReceipt(times);
        EXPECT_FALSE(overlap.empty()) << "no record was answered while an earlier receipt printed: the run "
                                         "never gave two receipts the chance to meet at the printer";
        if (!overlap.empty()) std::printf("%s\n", overlap.c_str());
        // A receipt's time on the line, first piece to last.
        std::vector<double> spans;
        for (const auto& [number, span] : times.pieces) spans.push_back(span.last - span.first);
        std::sort(spans.begin(), spans.end());
        if (!spans.empty())
            std::printf("a receipt from its first piece to its last: shortest %.2f s, median %.2f s, longest %.2f s\n",
                        spans.front(), spans[spans.size() / 2], spans.back());
    }
    for (int tank = 1; tank <= 2; ++tank) {
        const double stock = std::atof(
            Query("SELECT Stock FROM Fluid WHERE TankNo='" + std::to_string(tank) + "'").c_str());
        EXPECT_NEAR(stock, static_cast<double>(kStock) - drawn[tank], 0.005) << "tank " << tank;
    }

    std::printf("rows: stored once %zu, more than once %zu, missing %zu\n", once, more, missing);
    if (plan_.receipts)
        std::printf("receipts printed whole: %zu (a piece sent again: %zu), given up: %zu\n", whole,
                    pieceAgain, givenUp);
    if (pieceAgain + givenUp != 0) {
        // What the engine heard go wrong on the line, beside the pauses the
        // record marks: a failure with no pause near it was a gap only the
        // engine heard.
        std::string stalls;
        for (double at : facts.stallsAt) stalls += " " + std::to_string(at);
        std::printf("pauses (stall) at [s since bussim started]:%s\n", stalls.empty() ? " none" : stalls.c_str());
        for (const std::string& line : support_test::ReadLines(folder_.File("engine.log")))
            if (line.find("f[son") != std::string::npos || line.find("ComPort") != std::string::npos ||
                line.find("-*-") != std::string::npos)
                std::printf("  %s\n", line.c_str());
        for (const std::string& line : support_test::ReadLines(folder_.File("hubro.log")))
            if (line.find("-> NO MODULE ->") != std::string::npos) std::printf("  %s\n", line.c_str());
    }

    if (row.bus == Bus::SyncOnClaim) {
        // Its receipt printed once; a pause of the simulator's line thread
        // that cut a piece's answer (the record marks it) may have made the
        // service give it up, and says so.
        EXPECT_EQ(whole + givenUp, 1u) << "its receipt printed once";
        if (givenUp != 0) {
            EXPECT_GT(facts.stalls, 0u) << "its receipt given up with no pause on the line";
        }
        // The engine's 0xFF landed on the record's first byte, and the engine
        // and the reel host took the record alike: its first copy answered.
        bool met = false;
        for (const hubro_test::MetFrame& m : facts.met)
            met = met || (m.source == 0x1000 && m.byteIndex == 0);
        EXPECT_TRUE(met) << "the engine's sync did not meet reel host 1000's record";
        // (Or one more for each copy the engine left for its module.)
        EXPECT_GE(hubro_test::RecordCopies(records_["d1"]), 1) << records_["d1"];
        EXPECT_LE(hubro_test::RecordCopies(records_["d1"]),
                  1 + static_cast<int>(hubro_test::FramesLeftForTheirModules(folder_)))
            << records_["d1"];
        const auto it = rows.find({"1", 100});
        if (it != rows.end())
            std::printf(
                "reel host 1000's record met the engine's sync: stored %zu time(s), first as "
                "TransNo %s\n",
                it->second.size(), it->second.front().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OneLineTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
