// The transactions dialog against simulated printer modules behind the engine
// double: the download from the ring with its retries, the report period, the
// print and delete commands, view mode, and what a closing dialog does to a
// download that is still running.

#include "controls/QA410/transactions_dlg.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/printer_memory.h"
#include "controls/QA410/printer_module_ctrl.h"
#include "controls/QA410/transaction_line.h"
#include "controls/QA410/value_input_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
using printer_test::CTextHistory;
using printer_test::MemoryReads;
using printer_test::RequestsOf;
using printer_test::SetMenuValue;
using printer_test::SilenceMenu;
using Strings = std::vector<std::string>;

// The status text while a download runs; it stays in place when a download stops without a
// message.
constexpr char kDownloading[] = "Downloading from module, wait.....";

// Lines of seeded transactions (the simulator's seed) as the list shows them
// in a zone without offset.
const char kLine1[] =
    " 00001,    2024-03-05,  08:01:00,        1,              WO-1,         1,          2.250 ";
const char kLine2[] =
    " 00002,    2024-03-05,  08:02:00,        1,              WO-1,         2,          3.250 ";
const char kLine3[] =
    " 00003,    2024-03-05,  08:03:00,        1,              WO-1,         1,          4.250 ";
const char kLine4[] =
    " 00004,    2024-03-05,  08:04:00,        1,              WO-1,         2,          5.250 ";

// Types the texts into the input dialogs that open one after the other.
struct CInputs {
    Strings texts;
    // Indexes the text for the next input dialog that opens.
    size_t next = 0;
    // Each handler checks that it met the input dialog id213 and sets the text. It re-arms before
    // clicking OK, so the next handler is in place before the dialog that OK leads to opens; the
    // last text arms nothing.
    void Arm() {
        support_test::WhenModal([this](QWidget& input) {
            EXPECT_EQ(input.objectName(), "id213");
            printer_test::Edit(input, "id204")->setText(QString::fromStdString(texts[next]));
            if (++next < texts.size()) Arm();
            printer_test::Click(input, "id1");
        });
    }
};

class TransactionsDlgTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }

    // Seeded transactions are numbered from 1, so n of them leave n + 1 as the next number.
    sim::CSimModule& Printer(const char* type, int transactions, uint16_t address = 0x2000) {
        sim::CSimModule& m = engine_.Sim().AddModule(type, address);
        m.AddSeededTransactions(transactions);
        return m;
    }
    std::unique_ptr<qa::CTransactionsDlg> Open(
        const char* type, const qa::PrinterLibrary& library = qa::kQA410Library,
        std::time_t now = printer_test::kSummer, uint16_t address = 0x2000) {
        auto d = std::make_unique<qa::CTransactionsDlg>(nullptr, library);
        d->address = address;
        d->rpName = type;
        // The dialog's clock is the fixed moment, captured by value.
        d->now = [now] { return now; };
        // The address, name and clock are set before OnInitDialog, which already reads the report
        // period; tests check the pickers right after Open.
        d->OnInitDialog();
        d->show();
        return d;
    }
    static Strings Lines(QWidget& d) {
        const QString text = d.findChild<QPlainTextEdit*>("id202")->toPlainText();
        Strings lines;
        // An empty edit gives no lines rather than the one empty string that split would return.
        if (text.isEmpty()) return lines;
        for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
        return lines;
    }
    static std::string Field(QWidget& d, const char* id) {
        return printer_test::Edit(d, id)->text().toStdString();
    }
    static bool Enabled(QWidget& d, const char* id) {
        return d.findChild<QWidget*>(id)->isEnabled();
    }

    // Declared first, so the UTC zone is set before the other members are built and restored after
    // them. kLine1 to kLine4 hold only in this zone.
    support_test::ScopedTimeZone zone_{"UTC0"};
    testing_support::TempRunDir run_;
    printer_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

// ---- the download ------------------------------------------------------------------

TEST_F(TransactionsDlgTest, AnEmptyStoreAndFourStoredTransactions) {
    sim::CSimModule& m = Printer("QA410", 0);
    // 19783 days after 1970 is 2024-03-01. The end is 30 days later at 86399 seconds, the last
    // second of that day.
    SetMenuValue(m, 0x0225, 19783u * 86400);  // 2024-03-01 to 2024-03-31
    SetMenuValue(m, 0x0226, 19813u * 86400 + 86399);
    auto d = Open("QA410");
    EXPECT_EQ(d->findChild<QDateEdit*>("id224")->date(), QDate(2024, 3, 1));
    EXPECT_EQ(d->findChild<QDateEdit*>("id225")->date(), QDate(2024, 3, 31));
    EXPECT_EQ(d->windowTitle(), "Transactions in QA410 with address 2000.");
    // Nothing has been downloaded yet.
    EXPECT_EQ(Field(*d, "id229"), "Transactions for viewing not downloaded from module.");
    // id204 starts the download.
    printer_test::Click(*d, "id204");
    EXPECT_EQ(Field(*d, "id229"), "Transaction database is empty");
    EXPECT_TRUE(Lines(*d).empty());

    // Seeded after the empty download, so the next click finds four.
    m.AddSeededTransactions(4);  // next number 5
    // Records every text the counter shows during the download.
    CTextHistory counter(printer_test::Edit(*d, "id231"));
    printer_test::Click(*d, "id204");
    EXPECT_EQ(Lines(*d), (Strings{kLine1, kLine2, kLine3, kLine4}));
    // One counter text per record read.
    EXPECT_EQ(counter.texts, (Strings{"1 of 4 ", "2 of 4 ", "3 of 4 ", "4 of 4 "}));
    EXPECT_EQ(Field(*d, "id229"), "Done");
    const auto* progress = d->findChild<QProgressBar*>("id230");
    // The bar's maximum is the number of stored records, and it ends full.
    EXPECT_EQ(progress->maximum(), 4);
    EXPECT_EQ(progress->value(), 4);
    // The download leaves no engine client open.
    EXPECT_EQ(engine_.LiveClients(), 0);
    EXPECT_TRUE(boxes_.Texts().empty());
    EXPECT_TRUE(controls_test::CheckedScreenshot(*d, printer_test::ScreenshotFolder(),
                                                 "control_qa410_transactions"));
}

TEST_F(TransactionsDlgTest, AFullRingOfAQA411IsReadOldestFirstFromItsSlots) {
    // With 999 stored and 896 slots, the oldest kept is 999 − 896 + 1 = 104. The slot is the
    // number minus one, modulo 896, so 104 sits in slot 103 and 897 wraps to slot 0.
    sim::CSimModule& m = Printer("QA411", 999);  // next number 1000, ring of 896
    auto d = Open("QA411");
    CTextHistory counter(printer_test::Edit(*d, "id231"));
    printer_test::Click(*d, "id204");
    const Strings lines = Lines(*d);
    ASSERT_EQ(lines.size(), 896u);
    EXPECT_EQ(lines.front(),
              " 00104,    2024-03-05,  09:44:00,        1,              WO-1,         2,          "
              "6.250 ");
    // Index 897 − 104 = 793 holds 897, the first record read from slot 0.
    EXPECT_EQ(lines[897 - 104],
              " 00897,    2024-03-05,  22:57:00,        1,              WO-1,         1,          "
              "7.250 ");
    EXPECT_EQ(lines.back(),
              " 00999,    2024-03-06,  00:39:00,        1,              WO-1,         1,          "
              "1.250 ");
    // The counter runs to the last number, not to the count of lines.
    EXPECT_EQ(counter.texts.back(), "999 of 999 ");
    EXPECT_EQ(d->findChild<QProgressBar*>("id230")->maximum(), 897);
    // 104 from slot 103; 897 from slot 0, right after 896 from the last slot.
    const auto reads = MemoryReads(m);
    const auto header = std::find(reads.begin(), reads.end(), 0x0020u);
    ASSERT_NE(header, reads.end());
    EXPECT_EQ(*(header + 1), 0x1000u + 64 * 103);
    const auto last = std::find(reads.begin(), reads.end(), 0x1000u + 64 * 895 + 48);
    ASSERT_NE(last, reads.end());
    EXPECT_EQ(*(last + 1), 0x1000u);
}

TEST_F(TransactionsDlgTest, TimesShowAsThePcsLocalTimeWithTheOffsetOfTheMoment) {
    // A zone with daylight saving replaces UTC for this test; the line keeps kLine1's fields
    // except the time.
    support_test::ScopedTimeZone cet(support_test::kZoneWithDaylightSaving);
    Printer("QA410", 1);
    auto d = Open("QA410");  // the moment in summer: two hours taken off
    printer_test::Click(*d, "id204");
    EXPECT_EQ(Lines(*d), Strings{" 00001,    2024-03-05,  07:01:00,        1,              WO-1,"
                                 "         1,          2.250 "});
}

TEST_F(TransactionsDlgTest, TwoFailedReadsAreRetriedWithoutAsking) {
    sim::CSimModule& m = Printer("QA410", 2);
    // The drop takes out the first block read after the header twice in a row.
    sim::RequestDrop drop(2);  // the first record's first block, twice
    drop.selector = SELECTOR_SYSTEM;
    drop.command = 0x0A;
    drop.skip = 1;  // the header
    auto d = Open("QA410");
    // Armed after Open, so skip counts from the download's own reads.
    m.DropRequests(drop);
    CTextHistory status(printer_test::Edit(*d, "id229"));
    printer_test::Click(*d, "id204");
    EXPECT_EQ(Lines(*d), (Strings{kLine1, kLine2}));
    // Each failure shows its retry number; then the download resumes and ends in Done.
    EXPECT_EQ(status.texts, (Strings{kDownloading, "Server did not reply -> Retry[1].",
                                     "Server did not reply -> Retry[2].", kDownloading, "Done"}));
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(TransactionsDlgTest, FromTheThirdFailureTheUserDecides) {
    struct Case {
        const char* what;
        int failures;
        std::vector<int> answers;
        Strings lines;
        size_t boxes;
    };
    const Case cases[] = {
        {"Cancel keeps the lines so far", 3, {IDCANCEL}, {kLine1}, 1},
        {"OK reads again and asks again", 4, {IDOK, IDOK}, {kLine1, kLine2, kLine3}, 2},
    };
    // The engine double is shared across the loop, so each case gets its own module at its own
    // address.
    uint16_t address = 0x2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::CSimModule& m = Printer("QA410", 3, address);
        auto d = Open("QA410", qa::kQA410Library, printer_test::kSummer, address++);
        sim::RequestDrop drop(c.failures);  // transaction 2
        drop.selector = SELECTOR_SYSTEM;
        drop.command = 0x0A;
        // The header and the first record's four blocks pass, so the drops hit transaction 2.
        drop.skip = 1 + 4;
        m.DropRequests(drop);
        boxes_.Clear();
        // The questions take the queued answers in order.
        for (int a : c.answers) boxes_.QueueAnswer(a);
        printer_test::Click(*d, "id204");
        EXPECT_EQ(Lines(*d), c.lines);
        ASSERT_EQ(boxes_.Count(), c.boxes);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Try again ?");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Server did not reply");
        EXPECT_EQ(boxes_.Boxes()[0].flags, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
        // After Cancel, the status keeps the retry question.
        if (c.answers.back() == IDCANCEL) {
            EXPECT_EQ(Field(*d, "id229"), "Server did not reply, do you want to retry ?");
        }
        EXPECT_EQ(engine_.LiveClients(), 0);
    }
}

TEST_F(TransactionsDlgTest, AModuleTypeOfTheOtherLibraryStopsTheDownloadSilently) {
    sim::CSimModule& m = Printer("QA310", 4);
    auto d = Open("QA310", qa::kQA410Library);
    printer_test::Click(*d, "id204");
    EXPECT_TRUE(Lines(*d).empty());
    EXPECT_EQ(Field(*d, "id229"), kDownloading);
    // A QA310 under the QA410 library: only the header at 0x0020 is read, then the download stops
    // with the downloading text and no box.
    EXPECT_EQ(MemoryReads(m), std::vector<uint32_t>{0x0020});
    EXPECT_TRUE(boxes_.Texts().empty());
    EXPECT_EQ(engine_.LiveClients(), 0);
}

TEST_F(TransactionsDlgTest, NoEngineOrNoHeaderEndsTheDownloadSilently) {
    sim::CSimModule& m = Printer("QA410", 4);
    auto d = Open("QA410");
    printer_test::Click(*d, "id204");
    ASSERT_EQ(Lines(*d).size(), 4u);
    engine_.SetUnreachable(true);
    // The list is cleared before the engine is reached, so the four lines go although nothing is
    // read.
    printer_test::Click(*d, "id204");  // the list is cleared first
    EXPECT_TRUE(Lines(*d).empty());
    // The counter is emptied as well.
    EXPECT_EQ(Field(*d, "id231"), "");
    engine_.SetUnreachable(false);
    // A silent module gives no header; the list stays empty and no box appears.
    m.SetSilent(true);
    printer_test::Click(*d, "id204");
    EXPECT_TRUE(Lines(*d).empty());
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(TransactionsDlgTest, ClosingEndsARunningDownloadAndNothingNestsInIt) {
    sim::CSimModule& m = Printer("QA410", 4);
    auto d = Open("QA410");
    QLineEdit* counter = printer_test::Edit(*d, "id231");
    int nested = 0;
    // The handler runs inside the download when the counter reaches "2 of 4 ".
    QObject::connect(counter, &QLineEdit::textChanged, d.get(), [&](const QString& text) {
        if (text != "2 of 4 ") return;
        // Clicks while the reads go on start nothing: no second download, no question.
        EXPECT_TRUE(d->Downloading());
        printer_test::Click(*d, "id204");
        printer_test::Click(*d, "id203");
        printer_test::Click(*d, "id205");
        ++nested;
        // reject closes the dialog in the middle of the download. The record being read finishes
        // and nothing more is read.
        d->reject();
    });
    printer_test::Click(*d, "id204");
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(Lines(*d), (Strings{kLine1, kLine2}));
    EXPECT_FALSE(d->Downloading());
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(boxes_.Texts().empty());
    EXPECT_EQ(engine_.LiveClients(), 0);
    // One header read plus four blocks for each of the two records.
    EXPECT_EQ(MemoryReads(m).size(), 1u + 2 * 4);  // the header and two records
}

// ---- report period -------------------------------------------------------------------

TEST_F(TransactionsDlgTest, TheReportPeriodIsTheModulesOwnDaysWhateverTheSeasonNow) {
    // A zone with daylight saving; the pickers must not move a day in either season.
    support_test::ScopedTimeZone cet(support_test::kZoneWithDaylightSaving);
    constexpr std::time_t kWinter = 1704110400;  // 2024-01-01 12:00 UTC
    sim::CSimModule& m = Printer("QA410", 0);
    struct Period {
        QDate from, to;
        uint32_t fromDay, toDay;  // days since 1970 on the module's clock
    };
    // 2024-01-01 is day 19723, so 19732 is 2024-01-10. 19905 is 182 days after that first,
    // 2024-07-01. 19753 and 19935 are the month ends.
    const Period periods[] = {{QDate(2024, 1, 10), QDate(2024, 1, 31), 19732, 19753},
                              {QDate(2024, 7, 1), QDate(2024, 7, 31), 19905, 19935}};
    // Each of kSummer and kWinter as now meets both a winter and a summer period.
    for (const std::time_t now : {printer_test::kSummer, kWinter}) {
        for (const Period& p : periods) {
            SCOPED_TRACE(p.from.toString("yyyy-MM-dd").toStdString() + " now " +
                         std::to_string(now));
            SetMenuValue(m, 0x0225, p.fromDay * 86400);
            SetMenuValue(m, 0x0226, p.toDay * 86400 + 86399);
            auto d = Open("QA410", qa::kQA410Library, now);
            EXPECT_EQ(d->findChild<QDateEdit*>("id224")->date(), p.from);
            EXPECT_EQ(d->findChild<QDateEdit*>("id225")->date(), p.to);
            // An unchanged "Save" writes the same days back.
            printer_test::Click(*d, "id209");
            EXPECT_EQ(m.SettingNumber(0x0225), p.fromDay * 86400);          // 00:00:00
            EXPECT_EQ(m.SettingNumber(0x0226), p.toDay * 86400 + 86399);  // 23:59:59
        }
    }
    // A day picked is that day on the module's clock, in 24-byte requests.
    auto d = Open("QA410", qa::kQA410Library, kWinter);
    // A summer day picked while now is in winter.
    d->findChild<QDateEdit*>("id224")->setDate(QDate(2024, 7, 1));
    d->findChild<QDateEdit*>("id225")->setDate(QDate(2024, 7, 1));
    printer_test::Click(*d, "id209");
    EXPECT_EQ(m.SettingNumber(0x0225), 19905u * 86400);
    EXPECT_EQ(m.SettingNumber(0x0226), 19905u * 86400 + 86399);
    const auto written = RequestsOf(m, 0x0226);
    ASSERT_FALSE(written.empty());
    // The period's end goes out in a 24-byte request.
    EXPECT_EQ(written.back().length, 24);
    // The pickers offer only days a module time holds.
    EXPECT_EQ(d->findChild<QDateEdit*>("id224")->minimumDate(), QDate(1970, 1, 1));
    // UINT32_MAX seconds falls on 2106-02-07, the last day a module time can hold.
    EXPECT_EQ(qa::ModuleDayOf(UINT32_MAX), QDate(2106, 2, 7));
    // That day's 23:59:59 would exceed 32 bits, so its end is the largest value, UINT32_MAX.
    EXPECT_EQ(qa::ModuleDayEnd(QDate(2106, 2, 7)), UINT32_MAX);
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(TransactionsDlgTest, APeriodNotReadShowsTodayAndNothingCanWriteIt) {
    for (const bool noEngine : {false, true}) {
        SCOPED_TRACE(noEngine ? "no engine" : "module silent on the period's end");
        // Separate addresses give each round its own module.
        sim::CSimModule& m = Printer("QA410", 0, noEngine ? 0x2001 : 0x2002);
        SetMenuValue(m, 0x0225, 19732u * 86400);
        // The start can be read; only the end gets no answer.
        if (!noEngine) SilenceMenu(m, 0x0226);
        engine_.SetUnreachable(noEngine);
        auto d = Open("QA410", qa::kQA410Library, printer_test::kSummer, noEngine ? 0x2001 : 0x2002);
        // The engine is reachable again after Open, so the clicks below could reach the module.
        engine_.SetUnreachable(false);
        // Both pickers fall back to the date of the fixed now.
        for (const char* id : {"id224", "id225"})
            EXPECT_EQ(d->findChild<QDateEdit*>(id)->date(), QDate(2024, 7, 1)) << id;  // today
        // The period pickers, Save and id205 go off.
        for (const char* id : {"id224", "id225", "id209", "id205"})
            EXPECT_FALSE(Enabled(*d, id)) << id;
        // Downloads, deletes and the other print commands stay on.
        for (const char* id : {"id206", "id207", "id208", "id204", "id203"})
            EXPECT_TRUE(Enabled(*d, id)) << id;
        printer_test::Click(*d, "id209");
        // Save writes no setting at all.
        for (const auto& r : m.Requests()) EXPECT_NE(r.command, CMD_WRITE_SETTING);
        EXPECT_TRUE(boxes_.Texts().empty());
    }
}

TEST_F(TransactionsDlgTest, AFailedSaveOfThePeriodIsTold) {
    sim::CSimModule& m = Printer("QA410", 0);
    auto d = Open("QA410");
    engine_.SetUnreachable(true);
    printer_test::Click(*d, "id209");
    EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    // After a failed connect the pickers stay on.
    EXPECT_TRUE(Enabled(*d, "id224"));
    // The module takes the start and not the end: told, and the pickers go off.
    engine_.SetUnreachable(false);
    // The start is taken and the end gets no answer.
    SilenceMenu(m, 0x0226);
    boxes_.Clear();
    printer_test::Click(*d, "id209");
    EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
    // A half-written period turns both pickers off.
    EXPECT_FALSE(Enabled(*d, "id224"));
    EXPECT_FALSE(Enabled(*d, "id225"));
}

TEST_F(TransactionsDlgTest, ViewModeReadsThePeriodAndDisablesEveryAction) {
    sim::CSimModule& m = Printer("QA410", 4);
    SetMenuValue(m, 0x0225, 19905u * 86400);
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = Open("QA410");
    // View mode still reads the period.
    EXPECT_EQ(d->findChild<QDateEdit*>("id224")->date(), QDate(2024, 7, 1));
    for (const char* id :
         {"id206", "id207", "id208", "id204", "id203", "id209", "id205", "id224", "id225"})
        EXPECT_FALSE(Enabled(*d, id)) << id;
    // id2 stays on, and escaping the login shows no box.
    EXPECT_TRUE(Enabled(*d, "id2"));
    EXPECT_TRUE(boxes_.Texts().empty());  // [Esc] is no wrong password
}

// ---- print and delete commands ----------------------------------------------------------

TEST_F(TransactionsDlgTest, PrintCommandsReachTheModuleAsReportRequests) {
    sim::CSimModule& m = Printer("QA410", 4);
    auto d = Open("QA410");
    struct Command {
        const char* button;
        Strings typed;
    };
    // id206 asks for two numbers, id207 for a job text and id208 for a number. "42x" sends 42 and
    // "abc" sends 0.
    const Command commands[] = {{"id206", {"2", "3"}},
                                {"id207", {"WO-7"}},
                                {"id207", {"ABCDEFGHIJKLMNOPQRS"}},  // 19 characters: 16 go
                                {"id208", {"42x"}},
                                {"id208", {"abc"}}};  // no number: 0
    for (const auto& command : commands) {
        CInputs inputs{command.typed};
        inputs.Arm();
        printer_test::Click(*d, command.button);
    }
    // id205 is asked twice: No sends nothing, then Yes sends the report.
    boxes_.QueueAnswer(IDNO);
    printer_test::Click(*d, "id205");
    boxes_.QueueAnswer(IDYES);
    printer_test::Click(*d, "id205");
    Strings reports;
    for (const auto& r : m.Reports()) {
        char text[64];
        // Formats each report as four hex digits of its code, followed by the text for 0x0222 or
        // the value otherwise.
        std::snprintf(text, sizeof text, "%4.4X %s", r.code,
                      r.code == 0x0222 ? r.text.c_str() : std::to_string(r.value).c_str());
        reports.push_back(text);
    }
    // The two numbers of id206 go as 0x0221 and 0x2211, a job text is cut to 16 characters, and
    // print all sends 0x0220 with 1.
    EXPECT_EQ(reports, (Strings{"0221 2", "2211 3", "0222 WO-7", "0222 ABCDEFGHIJKLMNOP", "0223 42",
                                "0223 0", "0220 1"}));
    const auto job = RequestsOf(m, 0x0222);
    ASSERT_EQ(job.size(), 2u);
    // A 24-byte request carries the text, zero-padded to 16 bytes.
    EXPECT_EQ(job[0].length, 24);
    EXPECT_EQ(job[0].payload,
              (std::vector<uint8_t>{'W', 'O', '-', '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(RequestsOf(m, 0x0220)[0].length, 12);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Do you want to print all transactions ?");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Print All Transactions");
    // Only the two print-all questions count as boxes; the inputs are modal dialogs.
    EXPECT_EQ(boxes_.Count(), 2u);
}

TEST_F(TransactionsDlgTest, CancelInEitherInputSendsNothing) {
    sim::CSimModule& m = Printer("QA410", 0);
    auto d = Open("QA410");
    // The second input's handler is registered inside the first one, before the first's OK opens
    // it, and it cancels.
    support_test::WhenModal([](QWidget& first) {
        printer_test::Edit(first, "id204")->setText("2");
        support_test::WhenModal([](QWidget& second) {
            EXPECT_EQ(second.windowTitle(), "To Transaction...");
            printer_test::Click(second, "id2");
        });
        EXPECT_EQ(first.windowTitle(), "From Transaction...");
        printer_test::Click(first, "id1");
    });
    printer_test::Click(*d, "id206");
    // Cancel in the only input of id207.
    support_test::WhenModal([](QWidget& first) { printer_test::Click(first, "id2"); });
    printer_test::Click(*d, "id207");
    EXPECT_TRUE(m.Reports().empty());
    // Neither command sends even its first number.
    EXPECT_TRUE(RequestsOf(m, 0x0221).empty());
}

TEST_F(TransactionsDlgTest, ServerErrorWithoutEngineOrWhenTheModuleRefuses) {
    sim::CSimModule& m = Printer("QA410", 0);
    auto d = Open("QA410");
    // The module gives no answer to 0x0221.
    SilenceMenu(m, 0x0221);
    support_test::WhenModal([](QWidget& first) {
        printer_test::Edit(first, "id204")->setText("5");
        support_test::WhenModal([](QWidget& second) {
            printer_test::Edit(second, "id204")->setText("6");
            printer_test::Click(second, "id1");
        });
        printer_test::Click(first, "id1");
    });
    printer_test::Click(*d, "id206");  // the first number is not taken: the last never goes
    EXPECT_TRUE(RequestsOf(m, 0x2211).empty());
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDYES);
    printer_test::Click(*d, "id205");
    // Box 0 is the failed first number, box 1 the print-all question answered Yes, and box 2 the
    // failed print all.
    ASSERT_EQ(boxes_.Count(), 3u);
    for (size_t i : {0, 2}) {
        EXPECT_EQ(boxes_.Boxes()[i].text, "Server Error");
        EXPECT_EQ(boxes_.Boxes()[i].caption, "Error");
    }
}

TEST_F(TransactionsDlgTest, DeleteAllEmptiesTheStoreAndDownloadsAgain) {
    struct Case {
        const char* type;
        const qa::PrinterLibrary* library;
        bool deletingStatus;
    };
    uint16_t address = 0x2000;
    // A QA410 and a QA311 at separate addresses. deletingStatus says whether the library shows a
    // status text while deleting.
    for (const Case c :
         {Case{"QA410", &qa::kQA410Library, true}, Case{"QA311", &qa::kQA310Library, false}}) {
        SCOPED_TRACE(c.type);
        sim::CSimModule& m = Printer(c.type, 4, address);
        auto d = Open(c.type, *c.library, printer_test::kSummer, address++);
        // No keeps the store: the next number is still 5 and no 0x0021 request is heard.
        boxes_.QueueAnswer(IDNO);
        printer_test::Click(*d, "id203");
        EXPECT_EQ(m.NextTransactionNumber(), 5u);
        EXPECT_TRUE(RequestsOf(m, 0x0021).empty());
        CTextHistory status(printer_test::Edit(*d, "id229"));
        boxes_.QueueAnswer(IDYES);
        printer_test::Click(*d, "id203");
        // Yes empties the store, and the next number is back to 1.
        EXPECT_EQ(m.NextTransactionNumber(), 1u);
        // After deleting, the dialog downloads again and finds nothing.
        Strings expected{"Done", kDownloading, "Transaction database is empty"};
        if (c.deletingStatus)
            expected.insert(expected.begin(), "Deleting all transactions from module, wait.....");
        EXPECT_EQ(status.texts, expected);
        EXPECT_EQ(boxes_.Boxes().back().text,
                  "Do you want to permanently DELETE all transactions ?");
        EXPECT_EQ(boxes_.Boxes().back().caption, "Delete All Transactions");
        boxes_.Clear();
    }
}

TEST_F(TransactionsDlgTest, AFailedDeleteIsReportedAndTheListShowsWhatIsLeft) {
    sim::CSimModule& m = Printer("QA410", 2);
    // The module gives no answer to 0x0021, so the delete fails.
    SilenceMenu(m, 0x0021);
    auto d = Open("QA410");
    CTextHistory status(printer_test::Edit(*d, "id229"));
    boxes_.QueueAnswer(IDYES);
    printer_test::Click(*d, "id203");
    EXPECT_EQ(boxes_.Texts(),
              (Strings{"Do you want to permanently DELETE all transactions ?", "Server Error"}));
    // status.texts[0] is the deleting text, and the failure follows it.
    EXPECT_EQ(status.texts[1], "Server Error on delete");
    // The download after the failure shows the two transactions still stored.
    EXPECT_EQ(Lines(*d), (Strings{kLine1, kLine2}));

    engine_.SetUnreachable(true);
    boxes_.Clear();
    boxes_.QueueAnswer(IDYES);
    printer_test::Click(*d, "id203");
    // With no engine the failure is on connect, and the list stays empty.
    EXPECT_EQ(Field(*d, "id229"), "Server Error on connect");
    EXPECT_EQ(boxes_.Texts().back(), "Server Error");
    EXPECT_TRUE(Lines(*d).empty());
}

// ---- the control's command and the input dialog ----------------------------------------

TEST_F(TransactionsDlgTest, TheControlOpensTheDialogForItsModule) {
    Printer("QA410", 0);
    // The control opens the dialog for its own address and RP name.
    qa::CQA410Ctrl c(nullptr);
    c.SetAddress(0x2000);
    c.SetRPName("QA410");
    std::string caption;
    support_test::WhenModal([&](QWidget& dialog) {
        caption = dialog.windowTitle().toStdString();
        printer_test::Click(dialog, "id2");
    });
    // kCmdTransactions opens the dialog modally, and the handler closes it with id2.
    c.RunMenuCommand(qa::kCmdTransactions);
    EXPECT_EQ(caption, "Transactions in QA410 with address 2000.");
}

TEST_F(TransactionsDlgTest, ScreenshotOfTheInputDialog) {
    qa::CValueInputDlg input(nullptr, "From Transaction...");
    printer_test::Edit(input, "id204")->setText("1");
    input.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(input, printer_test::ScreenshotFolder(),
                                                 "control_value_input"));
}

// ---- records and lines -----------------------------------------------------------------

TEST(TransactionRecordTest, FieldsOfARecordAndAJobTextThatFillsIt) {
    support_test::ScopedTimeZone zone("UTC0");
    // A zero-filled record of kTransactionRecordSize bytes.
    std::array<uint8_t, qa::kTransactionRecordSize> r{};
    // Bytes 1 to 4 hold the number least significant first (0x3039 = 12345), and bytes 5 to 8 hold
    // the module time (0x015180 = 86400).
    const uint8_t head[] = {0x00, 0x39, 0x30, 0x00, 0x00,  // number 12345
                            0x80, 0x51, 0x01, 0x00};       // 86400: 1970-01-02
    std::copy(std::begin(head), std::end(head), r.begin());
    // The job text starts at 19 and ends at its zero, here at byte 21.
    r[19] = 'J';
    r[20] = 0xC4;  // Ä in the module's code page
    // The user at 41 is read least significant first, 0x1234 = 4660; the tank is at 43.
    r[41] = 0x34;
    r[42] = 0x12;
    r[43] = 7;
    const uint8_t volume[] = {0x56, 0x34, 0x12, 0x00};  // 1234.56
    std::copy(std::begin(volume), std::end(volume), r.begin() + 47);
    qa::TransactionRecord t = qa::DecodeTransactionRecord(r);
    EXPECT_EQ(t.number, 12345u);
    EXPECT_EQ(t.moduleTime, 86400u);
    EXPECT_EQ(t.job, "J\xC4");
    EXPECT_EQ(t.user, 0x1234);
    EXPECT_EQ(t.tank, 7);
    // The job is converted to UTF-8 (Ä as C3 84) and the volume is shown with three decimals; the
    // line ends in CRLF.
    EXPECT_EQ(qa::FormatTransactionLine(t, printer_test::kSummer),
              " 12345,    1970-01-02,  00:00:00,     4660,                J\xC3\x84,         7,"
              "       1234.560 \r\n");
    // A job text without its NUL ends with the record.
    std::fill(r.begin() + 19, r.end(), 'x');
    // With no zero from 19 on, the job runs to the end of the record: 64 − 19 = 45 bytes.
    EXPECT_EQ(qa::DecodeTransactionRecord(r).job, std::string(64 - 19, 'x'));
}

}  // namespace
