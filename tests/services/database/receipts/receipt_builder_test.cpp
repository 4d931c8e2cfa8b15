// Receipt texts: the built-in receipt, template files and where they may
// lie, the control codes of failed dispenses.

#include "services/database/receipts/receipt_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "receipts_test_support.h"
#include "support/msg_error.h"

namespace {

using receipts::AddReceiptToPrintQueue;
using receipts::HexTextToBytes;
using receipts::PrintList;
using receipts::ReceiptSettings;
using receipts_test::TempDir;
using receipts_test::TestLog;
using receipts_test::Transaction42;

// The table fixes how uneven hex text is read: either letter case gives the same bytes, a trailing
// lone digit is dropped ("1B4" keeps only 0x1B), a leading "00" pair adds no byte, and empty text
// gives an empty string.
TEST(ReceiptBuilderTest, HexTextToBytesReadsPairsFromTheStart) {
    const struct {
        const char* hex;
        std::string bytes;
    } cases[] = {
        {"1b40", "\x1B@"}, {"1B40", "\x1B@"}, {"1G", ""}, {"G1", "\x01"},
        {"1B4", "\x1B"},   {"001B", "\x1B"},  {"", ""},   {"1b691B40", "\x1Bi\x1B@"},
    };
    // Streaming the input names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(HexTextToBytes(c.hex), c.bytes) << c.hex;
}

TEST(ReceiptBuilderTest, BuiltInReceiptIsFilledFromTheOrdinals) {
    // The template's length is checked so that any edit to the built-in text fails here and in the
    // expected text below.
    EXPECT_EQ(receipts::BuiltInReceiptTemplate().size(), 242u);
    TestLog log;
    PrintList list;
    // An empty path selects the built-in template, and "2000" and "0" come back unchanged as the
    // entry's destination and winPrint.
    AddReceiptToPrintQueue(Transaction42(), list, "", "2000", "0", ReceiptSettings{});
    ASSERT_EQ(list.size(), 1u);
    const receipts::PrintEntry& e = list[0];
    EXPECT_EQ(e.transNo, "42");
    EXPECT_EQ(e.reel, "7");
    EXPECT_EQ(e.sphere, "1");
    EXPECT_EQ(e.destination, "2000");
    EXPECT_EQ(e.winPrint, "0");
    // Each value comes from an ordinal of Transaction42: "01" gives 42 and "05" gives 7. The date
    // is built from "240701" and "140309", and the Tank line joins "06" with "21". The doubles are
    // shown with two decimals, so 20.0 reads 20.00 and 12.5 reads 12.50.
    const std::string expected =
        std::string("\r\x0E\x1B-1Vantor\nDispense Receipt\x1B-0\x14\n") + std::string(20, '=') +
        "\n\nTransNo:  42\nDate:  2024-07-01 14:03:09\n"
        "EmpNo:  1001\nName:  Ann Smith\nReel:  7\nTank: 3 Engine Oil\nJobNo: WO7-2\n"
        "OpenVolume: 20.00\n\n\x0E\x1B-1Volume: 12.50\x1B-0\x14\n\n" +
        std::string(20, '=') + std::string(7, '\n') + "\x0C";
    EXPECT_EQ(e.text, expected);
    // One log line is written for each queued receipt.
    EXPECT_EQ(log.Count("p-HubroS-PRT: Receipt added to print queue["), 1);
}

TEST(ReceiptBuilderTest, FailedDispenseIsWrappedOrNotPrinted) {
    support::CExtFormat f = Transaction42();
    // A nonzero stop code in ordinal "0E" marks the dispense as failed, and only then are the
    // printCs settings consulted.
    f.SetLong("0E", 3);
    TestLog log;
    ReceiptSettings s;
    // NOPRINT queues nothing and logs the decision once.
    s.printCsScNotZero = "NOPRINT";
    PrintList list;
    AddReceiptToPrintQueue(f, list, "", "2000", "0", s);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.Count("HubroS-PRT: Stop code [3] and printer control start code[NOPRINT] for "
                        "failed transaction "
                        "-> NO_PRINT"),
              1);

    // The hex codes are turned into bytes as in the first test, so "1B40" becomes ESC @ and "1B69"
    // becomes ESC i.
    s.printCsScNotZero = "1B40";
    s.printCsCancel = "1B69";
    AddReceiptToPrintQueue(f, list, "", "2000", "0", s);
    ASSERT_EQ(list.size(), 1u);
    const std::string& t = list[0].text;
    // The start code comes before the text, followed by "\n\r", and the cancel code comes last,
    // after "\n\r".
    EXPECT_EQ(t.substr(0, 4), "\x1B@\n\r");
    EXPECT_EQ(t.substr(t.size() - 4), "\n\r\x1Bi");
    // For a failed dispense the '=' rules are replaced by a hatched line, so no run of '=' is
    // left.
    EXPECT_NE(t.find("###   ###   ###   ==\n"), std::string::npos);
    EXPECT_EQ(t.find("======"), std::string::npos);

    // Stop code 0 never uses the codes.
    list.clear();
    // The list was cleared because each call appends, so index 0 is this receipt. With stop code 0
    // it begins with the built-in "\r" even though s holds codes.
    AddReceiptToPrintQueue(Transaction42(), list, "", "2000", "0", s);
    EXPECT_EQ(list[0].text.substr(0, 1), "\r");
}

// Each test gets a receipt folder under its own program directory and a second directory outside
// it. The file slip.txt uses "%-4@05|", which pads reel 7 to the left in four columns: "Reel 7
// |".
class TemplateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.receiptFolder = receipts::ReceiptFolderOf(program.Path());
        std::filesystem::create_directories(settings.receiptFolder);
        support_test::WriteFile(settings.receiptFolder + "slip.txt", "No %@01\r\nReel %-4@05|\r\n");
        support_test::WriteFile(outside.File("secret.txt"), "secret %@01\n");
    }
    std::string Format(const std::string& path) {
        PrintList list;
        AddReceiptToPrintQueue(Transaction42(), list, path, "COM1:", "0", settings);
        return list.empty() ? "<none>" : list[0].text;
    }

    TestLog log;
    TempDir program, outside;
    ReceiptSettings settings;
};

// Whatever the form of the name, only a regular file inside the receipt folder is read,
// once "..", "." and symlinks are resolved.
TEST_F(TemplateFolderTest, OnlyRegularFilesInsideTheReceiptFolderAreRead) {
    // The link sits inside the folder but points at the outside file, so a check on the name alone
    // would let it through.
    ASSERT_EQ(::symlink(outside.File("secret.txt").c_str(),
                        (settings.receiptFolder + "link.txt").c_str()),
              0);
    std::filesystem::create_directories(settings.receiptFolder + "sub");
    support_test::WriteFile(settings.receiptFolder + "sub/slip.txt", "Sub %@01\n");
    // "../x" lies beside the receipt folder, in the program directory.
    support_test::WriteFile(settings.receiptFolder + "../x", "outside %@01\n");
    const std::string read = "No 42\nReel 7   |\n";
    const std::string refused = "<refused>";
    // Relative names, names with a folder part and Windows paths ending in the folder's name all
    // reach the same file. Directories, devices, links, missing files and anything that resolves
    // outside are refused.
    const struct {
        std::string path;
        std::string result;
    } cases[] = {
        {settings.receiptFolder + "slip.txt", read},
        {"C:\\Plant\\Reciept\\PC\\slip.txt", read},
        {settings.receiptFolder + "../PC/slip.txt", read},
        {"slip.txt", read},
        {"./slip.txt", read},
        {"sub/slip.txt", "Sub 42\n"},
        {"sub/../slip.txt", read},
        {"../x", refused},
        {"../PC/../x", refused},
        {outside.File("secret.txt"), refused},
        {settings.receiptFolder + "../../" +
             std::filesystem::path(program.Path()).filename().string() + "/x",
         refused},
        {"link.txt", refused},
        {settings.receiptFolder + "link.txt", refused},
        {"/dev/zero", refused},
        {"../../../../../../../../dev/zero", refused},
        {settings.receiptFolder + "../", refused},
        {".", refused},
        {"sub", refused},
        {"C:\\Plant\\Reciept\\PC\\..", refused},
        {settings.receiptFolder + "missing.txt", refused},
        {"missing.txt", refused},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            result = Format(c.path);
        } catch (const support::MsgError& e) {
            // A refusal is thrown with the path as it was given, not as it was resolved.
            EXPECT_EQ(e.Text(), "f[ExtFormat] t[Could not open file] file[" + c.path + "]")
                << c.path;
            result = refused;
        }
        EXPECT_EQ(result, c.result) << c.path;
    }
}

// A site's own templates lie in the site folder, read before those beside the program.
TEST_F(TemplateFolderTest, TheSiteFolderIsReadFirstAndTheProgramFolderSecond) {
    TempDir site;
    // The site folder has its own slip.txt, which shadows the program folder's copy, and own.txt,
    // which exists only there.
    settings.siteReceiptFolder = receipts::ReceiptFolderOf(site.Path());
    std::filesystem::create_directories(settings.siteReceiptFolder);
    support_test::WriteFile(settings.siteReceiptFolder + "slip.txt", "Site %@01\n");
    support_test::WriteFile(settings.siteReceiptFolder + "own.txt", "Own %@01\n");
    const std::string program = "No 42\nReel 7   |\n";
    const std::string refused = "<refused>";
    const struct {
        std::string path;
        std::string result;
    } cases[] = {
        {"slip.txt", "Site 42\n"},
        {"C:\\Plant\\Reciept\\PC\\slip.txt", "Site 42\n"},
        {"own.txt", "Own 42\n"},
        {settings.siteReceiptFolder + "own.txt", "Own 42\n"},
        // A full path stored for the program folder's template still names that one.
        {settings.receiptFolder + "slip.txt", program},
        {"missing.txt", refused},
        {"../own.txt", refused},
        {outside.File("secret.txt"), refused},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            result = Format(c.path);
        } catch (const support::MsgError& e) {
            EXPECT_EQ(e.Text(), "f[ExtFormat] t[Could not open file] file[" + c.path + "]") << c.path;
            result = refused;
        }
        EXPECT_EQ(result, c.result) << c.path;
    }

    // A site folder that does not exist changes nothing.
    settings.siteReceiptFolder = receipts::ReceiptFolderOf(site.File("none"));
    EXPECT_EQ(Format("slip.txt"), program);
}

}  // namespace
