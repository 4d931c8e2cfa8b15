// The receipt and reports editors against a simulated printer module behind
// the engine double: loading, saving, the built-in templates, a template
// file, the test print, view mode and the failures the user is told about.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/module_text.h"
#include "controls/QA410/receipt_dlg.h"
#include "controls/QA410/reports_dlg.h"
#include "platform/fs/paths.h"
#include "platform/ui/message_box.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using printer_test::Click;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Copies the string's characters as bytes. A literal with an embedded NUL converts to std::string
// only up to that NUL unless it is built with an explicit length, as kTrickyTemplate and the
// reports head are.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// What an edit holds (a no-break space stays one).
std::string EditText(QWidget& d, int id) {
    // Finds the edit by object name "id" followed by the number, so 204 looks up "id204", and
    // reads its text through qa::EditText.
    return qa::EditText(*d.findChild<QPlainTextEdit*>(QString("id%1").arg(id))).toStdString();
}

// Replaces the whole text in one call and sends no key events; TypeAtEnd is the keyboard path.
void SetEditText(QWidget& d, int id, const QString& text) {
    d.findChild<QPlainTextEdit*>(QString("id%1").arg(id))->setPlainText(text);
}

// Types at the end of an edit, as the user would.
void TypeAtEnd(QWidget& d, int id, const char* text) {
    auto* edit = d.findChild<QPlainTextEdit*>(QString("id%1").arg(id));
    // The cursor goes to the end first so the keys append instead of landing wherever the cursor
    // was.
    edit->moveCursor(QTextCursor::End);
    // keyClicks sends one key event per character, the way a user types. An empty text sends no
    // keys and leaves the edit untouched.
    QTest::keyClicks(edit, text);
}

// `bytes` zero-filled to `size`.
Bytes Block(const std::string& bytes, size_t size = 1024) {
    // resize pads with zeros or cuts to `size`. Block("KEEP") is the four letters and then 1020
    // zeros, the whole 1024 bytes that the tests read back from 0xFC00.
    Bytes b = B(bytes);
    b.resize(size, 0);
    return b;
}

// How the module's template got to the dialog, and what the user did before saving.
enum class Read { Works, Fails, NoEngine };
// Nothing saves the template as it was loaded, Types appends "!" with TypeAtEnd, and Loads clicks
// id215 ("Load default") before the save.
enum class User { Nothing, Types, Loads };
// One row of kWriteCases. `written` is compared with whether Writes() grew during that case.
struct WriteCase {
    Read read;
    User user;
    bool written;  // the block goes to the module
};
// Typing is possible only in a template that was read; a whole one loaded
// ("Load default") is the user's template, also over one never read.
const WriteCase kWriteCases[] = {
    {Read::Works, User::Nothing, true},     {Read::Works, User::Types, true},
    {Read::Works, User::Loads, true},       {Read::Fails, User::Nothing, false},
    {Read::Fails, User::Types, false},      {Read::Fails, User::Loads, true},
    {Read::NoEngine, User::Nothing, false}, {Read::NoEngine, User::Types, false},
    {Read::NoEngine, User::Loads, true},
};

// The enumerators print as their numbers, so Read::Fails with User::Loads traces as "read 1 user
// 2".
std::string Trace(const WriteCase& c) {
    return "read " + std::to_string(static_cast<int>(c.read)) + " user " +
           std::to_string(static_cast<int>(c.user));
}

// A template whose bytes an edit would change if it took them as text: a
// lone CR, a no-break space, ESC 'a' with the parameter 0x0D before a line
// end, and a field code.
const std::string kTrickyTemplate("A\rB\xA0" "C\x1B" "a\r\nD\xFF\x01\nLast", 17);

// Each test gets a fresh engine double with one QA410 module at 0x2000, the address both Open
// helpers give their dialog. boxes_ records the message boxes, so tests read their texts, captions
// and counts from it.
class TemplatesDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        // printer_ points into the simulator held by engine_, so it is used only while the fixture
        // lives.
        printer_ = &engine_.Sim().AddModule("QA410", 0x2000);
    }
    std::unique_ptr<qa::CReceiptDlg> OpenReceipt(
        const qa::PrinterLibrary& library = qa::kQA410Library) {
        auto d = std::make_unique<qa::CReceiptDlg>(nullptr, library);
        d->address = 0x2000;
        d->OnInitDialog();
        d->show();
        // This is checked before any event is processed: right after OnInitDialog the template is
        // not there yet, and it arrives only while events run.
        EXPECT_EQ(EditText(*d, 204), "Wait...");
        // LoadRan means the load has ended, not that it worked. After a failed read the edit still
        // shows "Wait..." (see the write cases).
        EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->LoadRan(); }));
        return d;
    }
    std::unique_ptr<qa::CReportsDlg> OpenReports(
        const qa::PrinterLibrary& library = qa::kQA410Library) {
        auto d = std::make_unique<qa::CReportsDlg>(nullptr, library);
        d->address = 0x2000;
        d->OnInitDialog();
        d->show();
        // Same sequence for the reports editor, whose header edit id219 shows the waiting text.
        EXPECT_EQ(EditText(*d, 219), "Wait...");
        EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->LoadRan(); }));
        return d;
    }

    // The module answers, is silent, or there is no engine while a dialog reads.
    void ReadGoes(Read read) {
        // Works clears both the silence and the unreachable engine, so ReadGoes(Read::Works)
        // undoes either failure.
        printer_->SetSilent(read == Read::Fails);
        engine_.SetUnreachable(read == Read::NoEngine);
    }
    // Called right after a dialog has opened. Only its load meets the failure, and the save that
    // follows reaches the module, so what gets written depends on the dialog alone.
    void ReadDone() { ReadGoes(Read::Works); }
    // The memory writes the module heard.
    size_t Writes() const {
        size_t n = 0;
        // Counts every request with command 0x0B that the module has heard since the fixture
        // began. The history grows across loop iterations, so tests take the count before a dialog
        // opens and compare it after the save.
        for (const auto& r : printer_->Requests()) n += r.command == 0x0B;
        return n;
    }

    testing_support::TempRunDir run_;
    printer_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
    sim::CSimModule* printer_ = nullptr;
};

// ---- the receipt editor ------------------------------------------------------------------

TEST_F(TemplatesDlgTest, TheReceiptIsShownAsTextAndSavedInTheModulesForm) {
    printer_->WriteMemory(0xFC00, B("No: \xFF\x01\nTot\x84l \xFF\x00x"));
    auto d = OpenReceipt();
    EXPECT_EQ(d->windowTitle(), "Receipt for QA41x with address 2000.");
    EXPECT_EQ(EditText(*d, 204), "No: @01\nTot\u00e4l ");
    // The saved form, counted: "Tank " is 5 bytes, @06 as FF 06 reaches 7, the space 8, Ö as 0x99
    // 9, "l\n" 11, @1b and @99 as FF 1B FF 99 reach 15, and "Date" 19. That is why 19 bytes are
    // compared.
    SetEditText(*d, 204, QString::fromUtf8("Tank @06 \u00d6l\n@1b@99Date"));
    // id1 saves and closes; the hidden dialog shows the save went through.
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    const Bytes saved = printer_->ReadMemory(0xFC00, 1024);
    // The literal is split before "Date" because a hex escape takes every hex digit after it, and
    // 'D' is one. The same split appears wherever "\x1B" is followed by 'a'.
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 19), B("Tank \xFF\x06 \x99l\n\xFF\x1B\xFF\x99"
                                                          "Date"));
    // The rest of the 1024-byte area is written as zeros, not left as it was.
    EXPECT_EQ(Bytes(saved.begin() + 19, saved.end()), Bytes(1024 - 19, 0));
    // Loaded again, the same text (in its own case of digits).
    auto again = OpenReceipt();
    // The hex digits of field codes come back upper case, so the typed @1b reads as @1B.
    EXPECT_EQ(EditText(*again, 204), "Tank @06 \u00d6l\n@1B@99Date");
}

TEST_F(TemplatesDlgTest, TheReceiptIsWrittenOnlyAsItWasReadOrAsTheUserMadeIt) {
    // 20 bytes: SO, ESC, '-', '1' and the 16 letters of "Dispense Receipt". This is the length
    // compared when the user loaded the default.
    const std::string defaultStart("\x0E\x1B-1Dispense Receipt");
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(Trace(c));
        boxes_.Clear();
        // The module's block is reset each round, so an earlier save cannot leak into the next
        // case.
        printer_->WriteMemory(0xFC00, Block("KEEP"));
        const size_t writes = Writes();
        ReadGoes(c.read);
        auto d = OpenReceipt();
        // The engine and module work again before any click, so a missing write comes from the
        // dialog, not from the connection.
        ReadDone();
        // A working read shows the module's text, a missing engine shows the error text in the
        // edit, and a silent module leaves the waiting text.
        EXPECT_EQ(EditText(*d, 204), c.read == Read::Works      ? "KEEP"
                                     : c.read == Read::NoEngine ? "Server Error"
                                                                : "Wait...");
        if (c.user == User::Types) TypeAtEnd(*d, 204, "!");
        if (c.user == User::Loads) Click(*d, "id215");
        Click(*d, "id1");
        EXPECT_FALSE(d->isVisible());
        const Bytes saved = printer_->ReadMemory(0xFC00, 1024);
        if (c.user == User::Loads) {
            EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 20), B(defaultStart));
        } else {
            // Typing into a template that was never read is not saved: the block stays "KEEP" and
            // no write is heard.
            EXPECT_EQ(saved, Block(c.user == User::Types && c.written ? "KEEP!" : "KEEP"));
        }
        EXPECT_EQ(Writes() > writes, c.written);
        // In no case does the receipt editor show a box for a failed read.
        EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
    }
    // A save that finds no engine is told.
    auto d = OpenReceipt();
    // The engine becomes unreachable only after the load, so this click is a save that meets no
    // engine.
    engine_.SetUnreachable(true);
    Click(*d, "id1");
    EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
}

TEST_F(TemplatesDlgTest, TemplateBytesComeBackAsTheyWereAfterASave) {
    struct Case {
        const char* name;
        const char* typed;  // at the end of the last line, another than the tricky bytes'
        std::string saved;
    };
    const Case cases[] = {{"unchanged", "", kTrickyTemplate},
                          {"last line edited", "!", kTrickyTemplate + "!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer_->WriteMemory(0xFC00, Block(kTrickyTemplate));
        auto receipt = OpenReceipt();
        // The lone CRs show as a mark of their own, the field code as text.
        EXPECT_EQ(EditText(*receipt, 204),
                  "A\u23CEB\u00A0C\x1B"
                  "a\u23CE\nD@01\nLast");
        // The screenshot is taken only in the unchanged case, so one baseline covers the lone-CR
        // display.
        if (!*c.typed) {
            EXPECT_TRUE(controls_test::CheckedScreenshot(
                *receipt, printer_test::ScreenshotFolder(), "control_qa410_receipt_lone_cr"));
        }
        // With an empty `typed`, no key is sent and the save must reproduce the module's bytes
        // exactly.
        TypeAtEnd(*receipt, 204, c.typed);
        Click(*receipt, "id1");
        // The whole 1024-byte area must match, so showing and saving the tricky bytes changed none
        // of them.
        EXPECT_EQ(printer_->ReadMemory(0xFC00, 1024), Block(c.saved));

        // The same bytes in the reports' header field, the other fields around them.
        Bytes block(1024, 0);
        // The header field starts at 0 in the report block.
        std::copy(kTrickyTemplate.begin(), kTrickyTemplate.end(), block.begin());
        const std::string foot = "Foot\r\xA0\n";
        // The foot goes to offset 128 and carries a lone CR and a no-break space of its own.
        std::copy(foot.begin(), foot.end(), block.begin() + 128);
        printer_->WriteMemory(0xF800, block);
        auto reports = OpenReports();
        TypeAtEnd(*reports, 219, c.typed);
        Click(*reports, "id1");
        // Only the header's bytes may change. The foot at 128 and the zeros around it must come
        // back as they were.
        Bytes expected = block;
        std::copy(c.saved.begin(), c.saved.end(), expected.begin());
        EXPECT_EQ(printer_->ReadMemory(0xF800, 1024), expected);
    }
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(TemplatesDlgTest, EveryByteButTheFieldMarkAndTheTwelveLettersSurvivesAnUnchangedSave) {
    // '@' reads as a field code, and the twelve letters of the text form are
    // stored as their module codes: those are the only bytes that change.
    const std::string letters = "\xC4\xC5\xC6\xD6\xD8\xDC\xE4\xE5\xE6\xF6\xF8\xFC";
    // Bytes 1 through 0xFE are 254 values. Taking out '@' and the twelve letters leaves 241, well
    // inside 1024. 0 and 0xFF stay out of the run.
    std::string all;
    for (int b = 1; b < 0xFF; ++b)
        if (b != '@' && letters.find(static_cast<char>(b)) == std::string::npos)
            all += static_cast<char>(b);
    printer_->WriteMemory(0xFC00, Block(all));
    auto d = OpenReceipt();
    Click(*d, "id1");
    // An unchanged save writes back exactly what was read.
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 1024), Block(all));
}

TEST_F(TemplatesDlgTest, BuiltInTemplatesAreShownAndNotWritten) {
    auto d = OpenReceipt();
    // id215 fills the edit with the built-in receipt without saving it.
    Click(*d, "id215");
    EXPECT_EQ(EditText(*d, 204),
              "\x0E\x1B-1Dispense Receipt\x1B-0\x14\n\nTransNo: @01\n"
              "Date:    @10-@12-@13 @14:@15:@16\nEmpNo:   @03\nName:    @04\nReel:    @05\n"
              "Tank: @06  Fluid: @21\nJobNo:      @07\nReqVolume: @08\n\n"
              "\x0E\x1B-1Volume: @09\x1B-0\x14\n\n@0B\n\x1B"
              "a\x05\n");
    EXPECT_TRUE(controls_test::CheckedScreenshot(*d, printer_test::ScreenshotFolder(),
                                                 "control_qa410_receipt"));
    Click(*d, "id216");
    // 56 characters: 11 '=' plus " Dispense receipt " (18) plus 10 '=' and a newline make 40, and
    // "TrNo: @01 (@07)\n" adds 16.
    EXPECT_EQ(EditText(*d, 204).substr(0, 56),
              "=========== Dispense receipt ==========\nTrNo: @01 (@07)\n");
    // The module's area was never written in this test, so zeros there show that neither built-in
    // template reached it.
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 4), Bytes(4, 0));
}

TEST_F(TemplatesDlgTest, ATemplateFileIsReadInTheModulesForm) {
    support_test::TempDir dir;
    const std::string file = dir.File("short.rec");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog reads it. Its CRLFs show as plain line ends.
    std::ofstream(file, std::ios::binary) << "Sum: \xFF\x09\r\nM\x94nster\r\n";
    std::string asked;
    auto d = OpenReceipt();
    // chooseFile stands in for the file dialog: it records the folder offered and returns the
    // file.
    d->chooseFile = [&](QWidget*, const std::string& folder) {
        asked = folder;
        return file;
    };
    Click(*d, "id217");
    // The folder offered is the executable's folder.
    EXPECT_EQ(asked, platform::ExecutableDir());
    EXPECT_EQ(EditText(*d, 204), "Sum: @09\nM\u00f6nster\n");
    char cwd[4096];
    // getcwd returns null if the path does not fit in the 4096 bytes.
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    // After the pick, the working directory is the executable's folder; ExecutableDir ends in a
    // slash.
    EXPECT_EQ(std::string(cwd) + "/", platform::ExecutableDir());
    // A file that cannot be read is told and changes nothing.
    d->chooseFile = [&](QWidget*, const std::string&) { return dir.File("missing.rec"); };
    Click(*d, "id217");
    EXPECT_EQ(boxes_.Count(), 1u);
    // The edit still holds the file that was read before.
    EXPECT_EQ(EditText(*d, 204), "Sum: @09\nM\u00f6nster\n");
}

TEST_F(TemplatesDlgTest, ATestPrintSendsTheFieldCodesAsWritten) {
    auto d = OpenReceipt();
    // "No: @01\n" is 8 bytes and "A long line of text to print\n" is 29. Sent in 16-byte pieces,
    // that makes 16, 16 and 5.
    SetEditText(*d, 204, "No: @01\nA long line of text to print\n");  // 37 bytes: 3 pieces
    Click(*d, "id218");
    EXPECT_EQ(boxes_.Texts(), Strings{"Test print have been sent!"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "INFO");
    EXPECT_EQ(printer_->Receipts(), Strings{"No: _01\nA long line of text to print\n"});
    std::vector<sim::HeardRequest> pieces;
    for (const auto& r : printer_->Requests())
        if (r.selector == 0x0802 && r.command == 0x1E) pieces.push_back(r);
    ASSERT_EQ(pieces.size(), 3u);
    // The third piece holds bytes 32 to 36, "rint\n", padded with zeros to 16.
    EXPECT_EQ(pieces[2].payload,
              (Bytes{'r', 'i', 'n', 't', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A printer that does not take a piece, and no engine at all.
    sim::RequestDrop drop(1);
    drop.selector = 0x0802;
    drop.command = 0x1E;
    drop.skip = 1;
    printer_->DropRequests(drop);
    boxes_.Clear();
    Click(*d, "id218");
    // The second print finds no engine; both failures show the same text.
    engine_.SetUnreachable(true);
    Click(*d, "id218");
    EXPECT_EQ(boxes_.Texts(), (Strings{"Server Error", "Server Error"}));
}

TEST_F(TemplatesDlgTest, ViewModeShowsTheReceiptButChangesNothing) {
    printer_->WriteMemory(0xFC00, B("Receipt"));
    // With a password set and the login escaped, the dialog opens in view mode, yet the template
    // is still read.
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = OpenReceipt();
    EXPECT_EQ(EditText(*d, 204), "Receipt");
    EXPECT_FALSE(d->findChild<QPlainTextEdit*>("id204")->isEnabled());
    // Every action is off, including id219, which opens the reports; only id2 stays on.
    for (const char* id : {"id1", "id215", "id216", "id217", "id218", "id219"})
        EXPECT_FALSE(d->findChild<QPushButton*>(id)->isEnabled()) << id;
    EXPECT_TRUE(d->findChild<QPushButton*>("id2")->isEnabled());
}

TEST_F(TemplatesDlgTest, ATextTheModuleCannotStoreIsRefusedBeforeAnythingIsWritten) {
    printer_->WriteMemory(0xFC00, B("KEEP"));
    auto d = OpenReceipt();
    // The euro sign can be stored but the Cyrillic letter cannot, so the save is refused.
    SetEditText(*d, 204, QString::fromUtf8("\u20ac is fine, \u0416 is not"));
    Click(*d, "id1");
    // After the refused save the dialog stays open, with one box and the module's bytes untouched.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 4), B("KEEP"));
    // A test print of the same text sends nothing either.
    Click(*d, "id218");
    EXPECT_TRUE(printer_->Receipts().empty());
}

// ---- the reports editor ------------------------------------------------------------------

TEST_F(TemplatesDlgTest, ReportFieldsAreLoadedFromTheirPlacesAndSavedThere) {
    Bytes block(1024, 0);
    // Copies without a terminator; each field ends where the zero-filled block leaves a zero.
    auto put = [&](size_t at, const std::string& s) {
        std::copy(s.begin(), s.end(), block.begin() + at);
    };
    // Built with length 11 because of the embedded NUL: "Head " is 5, FF 00 reaches 7, the space
    // 8, FF 99 10, and the newline 11.
    const std::string head("Head \xFF\x00 \xFF\x99\n", 11);
    put(0, head);
    put(128, "Foot");
    put(192, "Job \xFF\x07");
    put(320, "unused");
    // 256 bytes from 768 to the end of the block.
    put(768, std::string(256, 'T'));  // a full field without its zero
    printer_->WriteMemory(0xF800, block);
    auto d = OpenReports();
    EXPECT_EQ(d->windowTitle(), "Reports for QA41x with address 2000.");
    EXPECT_EQ(EditText(*d, 219), "Head @00 @99\n");
    EXPECT_EQ(EditText(*d, 220), "Foot");
    EXPECT_EQ(EditText(*d, 221), "Job @07");
    // The full field is read whole, all 256 letters, although no zero ends it.
    EXPECT_EQ(EditText(*d, 225), std::string(256, 'T'));
    // The foot field runs from 128 to 192, so its 64 bytes hold 63 letters and the zero.
    SetEditText(*d, 220, QString(100, 'F'));  // the foot stops before the job number subheader
    SetEditText(*d, 222, QString(40, 'E'));   // 31 characters and a zero
    SetEditText(*d, 225, QString(300, 'L'));  // 255 characters, cut again to its field
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    const Bytes saved = printer_->ReadMemory(0xF800, 1024);
    // The 11 bytes of the header, unchanged, and the zero after them.
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 12), head + '\0');
    EXPECT_EQ(std::string(saved.begin() + 128, saved.begin() + 192), std::string(63, 'F') + '\0');
    // The job number field, 192 to 224, keeps its 6 bytes and zeros to its end.
    EXPECT_EQ(std::string(saved.begin() + 192, saved.begin() + 224),
              std::string("Job \xFF\x07") + std::string(26, '\0'));
    // The field from 224 to 256 takes 31 letters and a zero.
    EXPECT_EQ(std::string(saved.begin() + 224, saved.begin() + 256), std::string(31, 'E') + '\0');
    // "unused" at 320 comes back as zeros, because the save builds the whole block from the
    // fields.
    EXPECT_EQ(Bytes(saved.begin() + 320, saved.begin() + 512), Bytes(192, 0));
    // The 300 letters are cut to 255 and a zero, filling 768 to 1024.
    EXPECT_EQ(std::string(saved.begin() + 768, saved.end()), std::string(255, 'L') + '\0');
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(TemplatesDlgTest, DefaultsAreShownAndTheLibrarysTransactionLineIsItsOwn) {
    // Under the QA310 library, both the title and the default transaction line (id225) are that
    // library's own.
    auto d = OpenReports(qa::kQA310Library);
    EXPECT_EQ(d->windowTitle(), "Reports for QA31x with address 2000.");
    Click(*d, "id215");
    EXPECT_EQ(EditText(*d, 225),
              "Transno:@01 Date:@10-@12-@13 @14:@15:@16\n"
              "EmpNo:@03 Reel:@05 Vol:@09 Open:@08 Jobno:@07 Tank:@06\n");
    EXPECT_EQ(EditText(*d, 220),
              "@99\n1=@81\n2=@82\n@99\n\x1B"
              "a\x05\n");
    // Loading the defaults writes nothing to the module.
    EXPECT_EQ(printer_->ReadMemory(0xF800, 4), Bytes(4, 0));
    EXPECT_TRUE(controls_test::CheckedScreenshot(*d, printer_test::ScreenshotFolder(),
                                                 "control_qa410_reports"));
}

TEST_F(TemplatesDlgTest, TheReportBlockIsWrittenOnlyAsItWasReadOrAsTheUserMadeIt) {
    // "Head" at 0 and "Foot" at 128; each round writes this block to the module afresh.
    Bytes kept(1024, 0);
    const std::string head = "Head", foot = "Foot";
    std::copy(head.begin(), head.end(), kept.begin());
    std::copy(foot.begin(), foot.end(), kept.begin() + 128);
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(Trace(c));
        boxes_.Clear();
        printer_->WriteMemory(0xF800, kept);
        const size_t writes = Writes();
        ReadGoes(c.read);
        auto d = OpenReports();
        ReadDone();
        // A failed read is told; without an engine nothing more happens.
        EXPECT_EQ(boxes_.Texts(), c.read == Read::Fails ? Strings{"Server Error"} : Strings{});
        boxes_.Clear();
        // A failed read and a missing engine both leave the waiting text in the header.
        EXPECT_EQ(EditText(*d, 219), c.read == Read::Works ? "Head" : "Wait...");
        // Types into the foot, id220.
        if (c.user == User::Types) TypeAtEnd(*d, 220, "!");
        if (c.user == User::Loads) Click(*d, "id215");
        Click(*d, "id1");
        EXPECT_FALSE(d->isVisible());
        const Bytes saved = printer_->ReadMemory(0xF800, 1024);
        if (c.user == User::Loads) {
            // The default block starts with @99 (FF 99), a newline and SO.
            EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), B("\xFF\x99\n\x0E"));  // @99, ...
        } else {
            Bytes expected = kept;
            // "Foot" fills 128 to 131, so the typed '!' lands at 132.
            if (c.user == User::Types && c.written) expected[132] = '!';
            EXPECT_EQ(saved, expected);
        }
        EXPECT_EQ(Writes() > writes, c.written);
        EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
    }
    // A save that finds no engine is told.
    auto d = OpenReports();
    engine_.SetUnreachable(true);
    Click(*d, "id1");
    EXPECT_EQ(boxes_.Texts(), Strings{"ServerError"});
    // The reports dialog closes even after the failure has been told.
    EXPECT_FALSE(d->isVisible());
}

TEST_F(TemplatesDlgTest, TheReceiptEditorOpensTheReportsEditor) {
    auto d = OpenReceipt();
    std::string caption;
    // The handler runs when the modal reports dialog opens. It reads the title there and closes
    // the dialog with id2, which lets the click on id219 return.
    support_test::WhenModal([&](QWidget& reports) {
        caption = reports.windowTitle().toStdString();
        Click(reports, "id2");
    });
    Click(*d, "id219");
    EXPECT_EQ(caption, "Reports for QA41x with address 2000.");
}

}  // namespace
