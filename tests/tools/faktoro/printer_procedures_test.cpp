// The printer modules: the template conversions, the thirteen slots and the
// tank records as the module keeps them, the delete commands, the clock, the
// test print and the restart after a failure.
#include "tools/faktoro/printer_procedures.h"

#include "tests/tools/faktoro/faktoro_fixture.h"

namespace faktoro_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the text's characters into a byte vector, so that memory reads, which come back as bytes,
// can be compared with text.
Bytes Of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(PrinterTemplates, ConversionsOnBytes) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"CR LF to LF, a CR alone stays", "a\r\n\rb", "a\n\rb"},
        {"the six letters to code page 437", "\xC4\xC5\xD6\xE4\xE5\xF6\xE9",
         "\x8E\x8F\x99\x84\x86\x94\xE9"},
        {"a field escape", "No:@29!", "No:\xFF\x29!"},
        {"lower-case digits", "@0b", "\xFF\x0B"},
        {"no escape without two digits", "@G1 @5", "@G1 @5"},
        {"an @ at the end", "x@", "x@"},
        {"an @ before an escape", "@@40", "@\xFF\x40"},
    };
    // Each case goes through the code-page conversion first and the field-escape expansion second.
    // The cases show an @ and two hexadecimal digits, in either case, becoming 0xFF and the byte
    // those digits spell: "@29" gives 0xFF 0x29. In "@@40" the first @ stays and the second starts
    // the escape.
    for (const auto& c : cases) {
        std::string text = c.in;
        faktoro::ConvertToPrinterCodePage(text);
        faktoro::ExpandFieldEscapes(text);
        EXPECT_EQ(text, c.out) << c.what;
    }
    // The CR LF pair collapses to LF, and the CR after it, which has no LF of its own, is kept,
    // giving LF CR.
    std::string crlf = "\x0D\x0A\x0D";
    faktoro::ConvertToPrinterCodePage(crlf);
    EXPECT_EQ(crlf, "\x0A\x0D");
    // A text far longer than any template is expected back cut to kTemplateMaxLength.
    std::string longer(2000, 'x');
    faktoro::ExpandFieldEscapes(longer);
    EXPECT_EQ(longer.size(), faktoro::kTemplateMaxLength);

    const auto slots = faktoro::TemplateSlots();
    ASSERT_EQ(slots.size(), 13u);
    const std::string header = faktoro::TemplateBytes(slots[0]);
    EXPECT_EQ(header.size(), 81u);  // 80 bytes and the terminating zero
    EXPECT_EQ(header.substr(0, 3), "\xFF\x99\n");
    EXPECT_NE(header.find("Period: \xFF\x40-\xFF\x42-\xFF\x43 - \xFF\x50"), std::string::npos);
    EXPECT_NE(faktoro::TemplateBytes(slots[5]).find("\xFF\x29\x1B-0"), std::string::npos);
    // Module time counts seconds from the Unix epoch and is printed in UTC, so 1700000000 reads as
    // 2023-11-14 22:13:20.
    EXPECT_EQ(faktoro::FormatModuleTime(0), "1970-01-01 00:00:00");
    EXPECT_EQ(faktoro::FormatModuleTime(1700000000), "2023-11-14 22:13:20");
}

class PrinterProcedureTest : public FaktoroTest {
protected:
    // Each printer run starts from one module at 0x2000 with two transactions and one user. The
    // 0xEE and 'J' fills mark memory, so a test can tell bytes the procedure wrote or cleared from
    // bytes it left alone.
    sim::CSimModule& Add(const char* type) {
        sim::ModuleConfig c;
        c.type = type;
        c.address = 0x2000;
        c.transactions = 2;
        c.users[0] = {7, "ANNA"};
        c.clock = 0;
        c.memory[0x0700] = Bytes(256, 0xEE);
        c.memory[0x0E00] = Bytes(8, 'J');
        c.memory[0xF800] = Bytes(0x800, 0xEE);
        sim::CSimModule& m = bus.AddModule(c);
        StartEngine();
        WriteLanguageFile(dir.File("lang.lan"), {{type, {{"0100", "Receipt"}}}});
        return m;
    }
};

TEST_F(PrinterProcedureTest, TemplatesTanksDeletesClockAndTestPrint) {
    sim::CSimModule& printer = Add("QA410");
    faktoro::ProgramPrinterModule(tool, "QA410", 0x2000);

    // Each slot with its zero; what follows it in the module is untouched.
    for (const faktoro::TemplateSlot& slot : faktoro::TemplateSlots()) {
        const std::string bytes = faktoro::TemplateBytes(slot);
        SCOPED_TRACE(slot.label);
        // The slot's bytes, with their terminating zero, sit at the slot's address, and the 0xEE
        // fill just after them shows the write stopped there.
        EXPECT_EQ(printer.ReadMemory(slot.address, bytes.size()), Of(bytes));
        EXPECT_EQ(printer.ReadMemory(slot.address + static_cast<uint32_t>(bytes.size()), 1),
                  Bytes{0xEE});
    }
    EXPECT_EQ(printer.ReadMemory(0xF800, 81).back(), 0);
    // Tank 3: the four volumes and its name with nine zeros.
    Bytes tank3{0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x00,
                0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00};
    // Tank 3 is the third 32-byte record, at 0x0700 + 2 × 32 = 0x0740. Its 16-byte name field
    // holds the seven characters of "Fluid 3" and nine zeros.
    const std::string name = "Fluid 3" + std::string(9, '\0');
    tank3.insert(tank3.end(), name.begin(), name.end());
    EXPECT_EQ(printer.ReadMemory(0x0740, 32), tank3);
    // Tank 8's name starts 16 bytes into the eighth record, at 0x0700 + 7 × 32 + 16 = 0x07F0.
    EXPECT_EQ(printer.ReadMemory(0x0700 + 7 * 32 + 16, 8), Of(std::string("Fluid 8\0", 8)));
    // The delete commands with value 1, and what they emptied.
    std::vector<SettingWrite> deletes;
    // Only the three delete codes are kept from the setting writes, and each must be heard once,
    // with value 1, in this order.
    for (const SettingWrite& w : SettingWrites(printer.Requests()))
        if (w.code == 0x0262 || w.code == 0x0232 || w.code == 0x0021) deletes.push_back(w);
    EXPECT_EQ(deletes, (std::vector<SettingWrite>{Write12(0x0262, 1), Write12(0x0232, 1),
                                                  Write12(0x0021, 1)}));
    // The module was set up with two transactions, and after the deletes its next number is back
    // at 1, the 512 bytes at 0x0C00 are zero and the 'J' fill at 0x0E00 is cleared.
    EXPECT_EQ(printer.NextTransactionNumber(), 1u);
    EXPECT_EQ(printer.ReadMemory(0x0C00, 512), Bytes(512, 0));
    EXPECT_EQ(printer.ReadMemory(0x0E00, 8), Bytes(8, 0));
    // Five print pieces, the fifth a line feed and fifteen zeros; one receipt.
    std::vector<Bytes> pieces;
    // Print requests are picked out by CMD_PRINT's selector and command. Five are expected,
    // although the module makes a single receipt of them.
    for (const sim::HeardRequest& r : printer.Requests())
        if (r.selector == CMD_PRINT.selector && r.command == CMD_PRINT.command)
            pieces.push_back(r.payload);
    ASSERT_EQ(pieces.size(), 5u);
    Bytes last(16, 0);
    last[0] = '\n';
    EXPECT_EQ(pieces[4], last);
    const std::string text =
        "=======================\nTest print\n=======================\n\n\n\n\n\n\n";
    EXPECT_EQ(printer.Receipts(), std::vector<std::string>{text});

    const std::string out = console.Output();
    EXPECT_NE(out.find("Get onboard date and time, wait ....\n  -> Onboard clock is: 1970-01-01 "
                       "00:00:00   -> OK\n\nTesting printer, wait ....\n     "
                       "=======================\n     QA410 Test print\n     "
                       "=======================\n\n\n\n\n\n             -> OK\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  -> Tank 3  -> OK\n"), std::string::npos);
    EXPECT_NE(out.find("      Programing QA410 done with no errors.     \n"), std::string::npos);
}

TEST_F(PrinterProcedureTest, TheClockItsTitleAndASilentEndWithoutAConnection) {
    sim::CSimModule& printer = Add("QA311");
    printer.SetClock(1700000000);
    faktoro::ProgramPrinterModule(tool, "QA311", 0x2000);
    const std::string out = console.Output();
    EXPECT_NE(out.find("  -> Onboard clock is: 2023-11-14 22:13:20   -> OK\n"), std::string::npos);
    EXPECT_NE(out.find("     =======================\n     Test print\n"), std::string::npos);
    EXPECT_EQ(printer.ReadMemory(0xF000, 1024), Bytes(1024, 0));  // the QA311's user table

    // With the seam refusing from the next connection it counts, the second run prints only its
    // title line and no error message.
    seam.RefuseFrom(seam.Count() + 1);
    const size_t before = out.size();
    faktoro::ProgramPrinterModule(tool, "QA311", 0x2000);
    EXPECT_EQ(console.Output().substr(before),
              "\nQA311 found, warehouse defult programing and testing\n\n");
}

TEST_F(PrinterProcedureTest, AFailedCommandStartsAgainAtThePromptsAfterEnter) {
    sim::CSimModule& printer = Add("QA410");
    // One write-setting request with selector 0x0232, the second of the delete codes, goes
    // unanswered. The procedure then reports an error and waits for Enter.
    sim::RequestDrop drop(1);
    drop.selector = 0x0232;
    drop.command = CMD_WRITE_SETTING;
    printer.DropRequests(drop);
    // One Enter for the dropped write; the others only for a reply that a loaded
    // machine loses besides it (each further failure asks for Enter again).
    console.Type("\n\n\n");
    faktoro::ProgramPrinterModule(tool, "QA410", 0x2000);
    const std::string out = console.Output();
    // After Enter the whole procedure starts over from its host prompts and language download. The
    // run still ends with no errors and exactly one receipt.
    EXPECT_NE(
        out.find("Deleting all jobs, wait ....\n\n****An error occured****\nPress enter to "
                 "retry\nPrograming Host.\n  -> Downloading English for QA410, wait ....\n  -> "
                 "Programing QA410 at 2000 to English "),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("done with no errors."), std::string::npos);
    EXPECT_EQ(printer.Receipts().size(), 1u);
}

}  // namespace
}  // namespace faktoro_test
