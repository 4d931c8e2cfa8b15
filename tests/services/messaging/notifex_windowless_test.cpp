// Notifex.so in a process without a Qt application (a tool, a test): the
// service runs without windows and Properties has nothing to show.

#include <gtest/gtest.h>

#include "notifex_plugin_fixture.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using support_test::Contains;
using NotifexWindowlessTest = notifex_test::NotifexPluginFixture;

// Execute answers 1 even though no Qt application exists; Properties then answers 0 and logs that
// there is no user interface instead of opening anything.
TEST_F(NotifexWindowlessTest, RunsWithoutWindowsAndPropertiesAnswersZero) {
    vantor::testing::TempDatabase db({.demo = true});
    WriteIni();
    ASSERT_TRUE(Load());
    // Counted before Execute so that the count after Stop shows every thread the service started
    // has ended.
    const size_t threadsBefore = support_test::ThreadCount();
    ASSERT_EQ(Execute(), 1);
    EXPECT_EQ(Properties(), 0);
    // Polls up to 500 times at 10 ms, about 5 seconds, until the service has logged its tank
    // count, so that Stop does not cut the run short before that line.
    for (int i = 0; i < 500 && !Contains(Log(), "Total number of tanks to guard [0]"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Stop();
    // An equal count means Stop joined the service's threads rather than leaving them running.
    EXPECT_EQ(support_test::ThreadCount(), threadsBefore);
    const auto log = Log();
    EXPECT_TRUE(Contains(log, "*-Service: Properties -> e[No user interface in this process]"));
    EXPECT_TRUE(Contains(log, ".-Service: Total number of tanks to guard [0]"));
    EXPECT_TRUE(Contains(log, ".-Service: Messaging unloaded"));
}

// With no Execute before it, Stop has nothing to unload and so writes no "Messaging unloaded"
// line; Properties still answers 0.
TEST_F(NotifexWindowlessTest, StopWithoutAStartDoesNothing) {
    WriteIni();
    ASSERT_TRUE(Load());
    Stop();
    EXPECT_EQ(Properties(), 0);
    EXPECT_FALSE(Contains(Log(), "Messaging unloaded"));
}

}  // namespace
