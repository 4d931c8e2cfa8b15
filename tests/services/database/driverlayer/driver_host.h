#pragma once
// The host side of the test drivers: every call a test driver receives is
// reported to this program's probe, which records it and lets a test choose
// the answer (or block, or throw) per driver and call. A fixture gives each
// test its own program folder with copies of the drivers under the names it
// wants, its own INI file and its own log.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace driverlayer::test {

struct DriverCall {
    std::string file;  // the driver's file name
    std::string call;  // the entry point
    std::vector<std::string> texts;
};

// (call, the driver's own answer) -> the answer to give.
using ProbeHook = std::function<int(const DriverCall&, int)>;

// The calls recorded so far, in the order they came.
std::vector<DriverCall> RecordedCalls();
// "file:call" for each recorded call, optionally only those of one entry point.
std::vector<std::string> CallNames(const std::string& onlyCall = "");
void SetProbeHook(ProbeHook hook);
void ResetProbe();
// Adds a marker to the record from the test (e.g. when a call returned).
void RecordMarker(const std::string& file, const std::string& what);

// True while the library at `path` is mapped in this process.
bool IsLibraryLoaded(const std::string& path);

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
