// A failed end-to-end test leaves its evidence: its folder with the logs, the
// simulator's record file and no program copies, and in its output the
// folder's path, the dispense's result and record answers and the logs' last
// lines. A passing one leaves nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/engine/app/engine_process.h"

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int status = -1;
    std::string output;
    std::string folder;  // the child's program folder
};

ChildRun RunChild(const support_test::TempDir& dir, const std::string& outcome) {
    ChildRun run;
    const std::string output = dir.File(outcome + ".out");
    engine_test::ChildProcess child(
        {std::string(VANTOR_TEST_BINARY_DIR) + "/failed_test_evidence_child", outcome},
        {"PATH=/usr/bin:/bin", "TMPDIR=" + dir.Path()}, output);
    run.status = child.WaitExit(60000).value_or(-1);
    run.output = support_test::ReadFile(output);
    const size_t at = run.output.find("folder ");
    if (at != std::string::npos)
        run.folder = run.output.substr(at + 7, run.output.find('\n', at) - at - 7);
    return run;
}

TEST(FailedTestEvidence, AFailedTestKeepsItsFolderAndPrintsItsEvidence) {
    support_test::TempDir dir("vantor-evidence");
    const ChildRun run = RunChild(dir, "fail");
    EXPECT_EQ(run.status, 1) << run.output;
    ASSERT_FALSE(run.folder.empty()) << run.output;
    for (const std::string& text :
         {"--- evidence of the failed test: folder kept ---\n" + run.folder + "\n",
          "--- evidence of the failed test: bussim in " + run.folder +
              " ---\nresult reel1 none\nrecord reel1 none\n",
          "--- evidence of the failed test: " + run.folder +
              "/engine.log (last lines) ---\nfirst engine line\nlast "
              "engine line\n",
          "--- evidence of the failed test: " + run.folder +
              "/hubro.log (last lines) ---\nlast service line\n"}) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\nin:\n" << run.output;
    }
    // The simulator ended before the folder was kept: its record is complete.
    EXPECT_TRUE(fs::exists(run.folder + "/bussim.record"));
    EXPECT_TRUE(fs::exists(run.folder + "/engine.log"));
    EXPECT_FALSE(fs::exists(run.folder + "/engine")) << "the program copy stays behind";
}

TEST(FailedTestEvidence, APassingTestLeavesNothing) {
    support_test::TempDir dir("vantor-evidence");
    const ChildRun run = RunChild(dir, "pass");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_FALSE(run.folder.empty()) << run.output;
    EXPECT_FALSE(fs::exists(run.folder));
    EXPECT_EQ(run.output.find("evidence of the failed test"), std::string::npos) << run.output;
}

}  // namespace
