#pragma once
// The service's side of the test drivers: a fixture gives each test its own
// program folder with copies of the drivers under the names it wants, its own
// INI file and its own log; the drivers report their calls to the probe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/drivers/ulx_test_probe.h"
#include "tests/fixtures/test_files.h"

namespace driverlayer::test {

class DriverLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the built test driver `variant` (e.g. "ulx_accept") into the
    // program folder as `name` (default "<variant>.so"); returns its path.
    std::string Install(const std::string& variant, const std::string& name = "");
    std::string ProgramPath(const std::string& name) const { return folder_ + "/" + name; }
    void WriteIni(const std::string& text);
    std::string ReadIni() const;
    // The log's lines with the given category, without their time stamp.
    std::vector<std::string> LogLines(char category) const;

    support_test::TempDir dir_;
    std::string folder_;  // the program folder
    std::string ini_;
    std::string log_;
};

}  // namespace driverlayer::test
