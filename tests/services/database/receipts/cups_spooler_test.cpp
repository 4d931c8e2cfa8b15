// A raw receipt through libcups to a CUPS server that the test starts on
// loopback, with a raw queue whose device is a file; the test reads the
// document the scheduler received. Skipped where no cupsd is installed.

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "receipts_test_support.h"
#include "services/database/receipts/print_queue.h"
#include "tests/fixtures/cups_server/cups_server.h"

namespace {

using receipts_test::TestLog;
using vantor::testing::CupsServer;

TEST(CupsSpoolerTest, RawJobReachesTheQueueUnchanged) {
    if (!CupsServer::Available()) GTEST_SKIP() << "no cupsd here";
    CupsServer cups;
    ASSERT_TRUE(cups.WaitReady());
    ASSERT_TRUE(cups.AddRawQueue("receipt")) << cupsLastErrorString();
    TestLog log;
    receipts::PrintContext context;
    context.spooler = receipts::MakeCupsSpooler();
    const std::string text = std::string("\x1B@Receipt 42\nVolume: 12.50\n\x0C\0tail", 32);
    platform::Event stop(true);
    receipts::PrintQueueThread(
        {{"42", "7", "1", "receipt", "", text, "-1"}, {"42", "7", "1", "nosuch", "", text, "-1"}},
        context, stop);
    EXPECT_EQ(log.Count("q-HubroS-RUN-PRQ:    Windows printout[42:1] to[receipt] Reel[7] with "
                        "Receipt[] to spooler "
                        "-> SUCCESS"),
              1);
    EXPECT_EQ(log.Count("spooler[nosuch] with Receipt[] ->  Printer is offline -> FAILED"), 1);
    EXPECT_EQ(log.Count("x-HubroS-RUN-PRQ:    Dummy row"), 2);
    // The document as the scheduler received it (kept by PreserveJobFiles),
    // whatever the queue does with it afterwards.
    EXPECT_EQ(support_test::ReadFile(cups.JobDocument(1)), text)
        << support_test::ReadFile(cups.Log());
}

}  // namespace
