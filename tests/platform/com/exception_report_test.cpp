// A fault in a named thread: the report names the thread, reaches the log and
// stderr, and the process ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sync/exception_report.h"
#include "platform/time/zone_offsets.h"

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

// The report's local time is taken at the moment of the fault with the zone's
// offset in force then: across daylight-saving changes, for years ahead, the
// same text as the C library's local time.
class ReportTimeZone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
    ::setenv("TZ", GetParam(), 1);
    ::tzset();
    platform::ReadExceptionReportTimeZone();
  }
  void TearDown() override {
    if (hadTz_)
      ::setenv("TZ", oldTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    platform::ReadExceptionReportTimeZone();
  }
  static std::string LibraryLocalTime(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
  }
  static std::string ReportTime(time_t t) {
    char text[platform::kExceptionReportTimeSize];
    platform::FormatExceptionReportTime(t, text);
    return text;
  }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_P(ReportTimeZone, LocalTimeFollowsTheZoneAtTheMomentOfTheFault) {
  const time_t now = time(nullptr);
  // Every 7 hours over the next three years, and the seconds around each change.
  for (time_t t = now; t < now + 3 * 366 * 86400; t += 7 * 3600) {
    ASSERT_EQ(ReportTime(t), LibraryLocalTime(t)) << "at " << t;
  }
  platform::ZoneOffsetTable zone;
  zone.Build(now, 3);
  for (time_t t = now; t < now + 3 * 366 * 86400; t += 86400) {
    tm a{}, b{};
    const time_t next = t + 86400;
    localtime_r(&t, &a);
    localtime_r(&next, &b);
    if (a.tm_gmtoff == b.tm_gmtoff) continue;
    for (time_t s = t; s <= next; s += 1800) {
      tm local{};
      localtime_r(&s, &local);
      EXPECT_EQ(zone.OffsetAt(s), local.tm_gmtoff) << "at " << s;
      EXPECT_EQ(ReportTime(s), LibraryLocalTime(s)) << "at " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, ReportTimeZone,
                         ::testing::Values("CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                                           "AEST-10AEDT,M10.1.0,M4.1.0/3", "UTC0", "<+0530>-5:30"));

TEST(ReportTimeZoneTable, AZoneWithDaylightSavingChangesTwiceAYear) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  platform::ZoneOffsetTable zone;
  // 2030-01-01 00:00:00 UTC; changes on 31 March and 27 October 2030 at 01:00 UTC.
  const int64_t start = 1893456000;
  zone.Build(start, 1);
  EXPECT_GE(zone.Changes(), 2u);
  EXPECT_EQ(zone.OffsetAt(start), 3600);
  EXPECT_EQ(zone.OffsetAt(1901149200 - 1), 3600);  // 2030-03-31 00:59:59 UTC
  EXPECT_EQ(zone.OffsetAt(1901149200), 7200);
  EXPECT_EQ(zone.OffsetAt(1919293200 - 1), 7200);  // 2030-10-27 00:59:59 UTC
  EXPECT_EQ(zone.OffsetAt(1919293200), 3600);
  EXPECT_EQ(zone.OffsetAt(start - 10 * 86400), 3600);  // before the span: the first offset
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
