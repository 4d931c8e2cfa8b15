/*
 * A fixture that gives each driver-layer test its own folder holding Hubro.ini and Hubro.log.
 * SetUp resets the probe and log state before pointing the log there, and TearDown resets them
 * again. Install copies a test driver into the program path, and LogLines reads the log back
 * filtered by category.
 */
#include "driver_host.h"

#include <filesystem>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"

namespace driverlayer::test {

void DriverLayerTest::SetUp() {
    ResetProbe();
    support::testing::ResetLogState();
    folder_ = dir_.Path();
    ASSERT_FALSE(folder_.empty());
    ini_ = folder_ + "/Hubro.ini";
    log_ = folder_ + "/Hubro.log";
    support::SetLogParams(log_, 10000, "+o");
}

void DriverLayerTest::TearDown() {
    support::testing::ResetLogState();
    ResetProbe();
}

// An empty name installs the copy as "<variant>.so". An existing copy is overwritten, so
// installing the same variant again replaces it.
std::string DriverLayerTest::Install(const std::string& variant, const std::string& name) {
    std::string target = ProgramPath(name.empty() ? variant + ".so" : name);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(TestDriverPath(variant), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

void DriverLayerTest::WriteIni(const std::string& text) { support_test::WriteFile(ini_, text); }

std::string DriverLayerTest::ReadIni() const { return support_test::ReadFile(ini_); }

std::vector<std::string> DriverLayerTest::LogLines(char category) const {
    std::vector<std::string> lines;
    // Flushing first makes lines still queued by the asynchronous writer appear in the file.
    support::LogFlushAsync();
    // "YYYY-MM-DD HH:MM:SS-c-text"
    for (const std::string& line : support_test::ReadLines(log_))
        if (line.size() > 22 && line[20] == category && line[21] == '-') lines.push_back(line.substr(22));
    return lines;
}

}  // namespace driverlayer::test
