// The printers' lines: which receipts share one, the place a list's receipts
// take when it is queued, and the turn passed on as receipts leave.

#include <gtest/gtest.h>

#include "receipts_test_support.h"
#include "services/database/receipts/print_lines.h"

namespace {

using receipts::CPrintLines;
using receipts::PrintEntry;
using receipts_test::TempDir;

PrintEntry To(const std::string& transNo, const std::string& destination, const std::string& winPrint = "0") {
    return {transNo, "7", "1", destination, "", "text", winPrint};
}

TEST(PrintLinesTest, OnePrinterHoweverItsNameIsWritten) {
    TempDir dir;
    const std::string ini = dir.File("Vantoris.ini");
    support_test::WriteFile(ini, "[Ports]\nCOM7=/dev/pts/90\nLPT1=/dev/pts/90\nCOM8=/dev/pts/91\n");
    const struct {
        const char* first;
        const char* firstWinPrint;
        const char* second;
        const char* secondWinPrint;
        bool onePrinter;
    } cases[] = {
        {"2000", "0", "02000", "0", true},
        {"2000", "0", "2000 ", "0", true},
        {"2000", "0", "2001", "0", false},
        {"Face", "-1", "FACE", "0", true},  // a spooler name read as a bus address
        {"COM7:", "0", "LPT1:", "0", true},  // two names, one device
        {"COM7:", "0", "COM8:", "0", false},
        {"COMX:", "0", "COMX:", "0", true},  // maps to nothing: its own line
        {"Office", "-1", "Office", "-1", true},
        {"Office", "-1", "Desk", "-1", false},
        {"COM7:", "-1", "COM7:", "0", false},  // a spooler printer named COM7: is not the port
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        CPrintLines lines;
        auto first = lines.Join({To("1", c.first, c.firstWinPrint)}, ini);
        auto second = lines.Join({To("2", c.second, c.secondWinPrint)}, ini);
        ASSERT_TRUE(first[0] && second[0]);
        EXPECT_FALSE(first[0]->WaitsFor());
        EXPECT_EQ(second[0]->WaitsFor().has_value(), c.onePrinter);
    }
}

TEST(PrintLinesTest, AListTakesAllItsPlacesAtOnceAndLeavingPassesTheTurn) {
    CPrintLines lines;
    // The second receipt is dropped by the destination rule: no place, no count.
    auto first = lines.Join({To("1", "2000"), To("1", "1FFF"), To("1", "2001"), To("1", "2000")}, "");
    auto second = lines.Join({To("2", "2001"), To("2", "2000")}, "");
    EXPECT_FALSE(first[1]);
    EXPECT_EQ(lines.Queued(), 5u);
    // Behind the first list's last receipt for the printer: nothing comes
    // between one list's receipts for one printer.
    const auto ahead = second[1]->WaitsFor();
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->transNo, "1");
    EXPECT_EQ(ahead->n, 3);
    EXPECT_EQ(second[0]->WaitsFor()->n, 2);

    platform::Event stop(true);
    first[0].reset();
    EXPECT_FALSE(first[3]->WaitsFor());  // its own next receipt for 2000
    EXPECT_TRUE(first[3]->Wait(stop));
    first[2].reset();
    EXPECT_TRUE(second[0]->Wait(stop));
    // A receipt leaving from inside the line (dropped at a stop) closes the gap.
    auto third = lines.Join({To("3", "2000")}, "");
    second[1].reset();
    EXPECT_EQ(third[0]->WaitsFor()->transNo, "1");
    // The stop ends the wait for a turn; a turn that comes with the stop is not taken.
    stop.Set();
    EXPECT_FALSE(third[0]->Wait(stop));
    EXPECT_FALSE(first[3]->Wait(stop));
    first.clear();
    second.clear();
    third.clear();
    EXPECT_EQ(lines.Queued(), 0u);
}

}  // namespace
