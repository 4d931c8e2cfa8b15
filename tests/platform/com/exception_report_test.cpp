// A fault in a named thread: the report names the thread, reaches the log and
// stderr, and the process ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/platform/com/child_process.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

TEST(ExceptionReport, CrashInANamedThreadIsReportedToLogAndStderrThenTheProcessEnds) {
  testing_support::TempRunDir dir;
  std::string log = dir.Path() + "/engine.log";
  testing_support::ChildProcess child({std::string(VANTOR_TEST_BINARY_DIR) + "/fake_engine_server", "crash", log});
  ASSERT_TRUE(child.Started());
  std::vector<std::string> stderrLines;
  for (std::string line = child.ReadLine(); !line.empty() || stderrLines.size() < 20; line = child.ReadLine(2000)) {
    if (line.empty() && !stderrLines.empty() && stderrLines.back().empty()) break;
    stderrLines.push_back(line);
    if (stderrLines.size() > 40) break;
  }
  EXPECT_NE(child.Wait(), 0);
  ASSERT_FALSE(stderrLines.empty());
  EXPECT_EQ(stderrLines[0], "Exception section[ComServer Thread]");

  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  std::string report = all.str();
  EXPECT_EQ(report.rfind("Exception section[ComServer Thread]\n", 0), 0u) << report;
  EXPECT_NE(report.find("--Exception error\n"), std::string::npos);
  EXPECT_NE(report.find("ExceptionCode:C0000005 "), std::string::npos);
  EXPECT_NE(report.find("Address:0000000000000010"), std::string::npos);
  auto stack = report.find("Stack:\n");
  ASSERT_NE(stack, std::string::npos);
  std::istringstream lines(report.substr(stack + 7));
  int count = 0;
  for (std::string l; std::getline(lines, l) && !l.empty(); ++count) {
    EXPECT_EQ(l.size(), 8u * 9u) << l;  // 8 values, each followed by a blank
  }
  EXPECT_EQ(count, 8);
}

}  // namespace
