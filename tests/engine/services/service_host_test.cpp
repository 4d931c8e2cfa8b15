/*
 * Tests CServiceHost against fixture services: shared libraries, and a ".svr" program run as a
 * child. They write lines to record files whose paths come from environment variables. Each test
 * gets a fresh temporary folder holding the INI, the log and both record files. The host reads its
 * list from the INI's Service key and resolves relative names in the fixtures folder. Results are
 * checked by the MsgError text, the host's log lines, and the order of the calls in the records.
 */
#include "engine/services/service_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "support/msg_error.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/test_files.h"

namespace {

using engine::CServiceHost;
using engine::CServiceRecord;
using support_test::ReadLines;
using support_test::TempDir;

// The fixtures folder from the ENGINE_FIXTURE_DIR macro, used as the host's program folder and as
// a prefix for an absolute service path.
const std::string kFixtures = ENGINE_FIXTURE_DIR;

// A host over a private INI file, with the fixtures folder as its program
// folder, a log file and a record file the test services append to.
class ServiceHostTest : public ::testing::Test {
protected:
    // Log state is reset and pointed at this test's folder before anything logs, so LogTexts sees
    // only this test's lines. The record variables are overwritten so the services write into this
    // folder. EXIT_ON_START is cleared so a value set by an earlier test does not end the child
    // early.
    void SetUp() override {
        support::testing::ResetLogState();
        support::SetLogParams(dir.File("engine.log"), 1000, "");
        ::setenv("VANTOR_TEST_SERVICE_RECORD", RecordFile().c_str(), 1);
        ::setenv("VANTOR_TEST_SVR_RECORD", SvrRecordFile().c_str(), 1);
        ::unsetenv("VANTOR_TEST_SVR_EXIT_ON_START");
    }
    void TearDown() override { support::testing::ResetLogState(); }

    std::string Ini() const { return dir.File("Vantoris.ini"); }
    std::string RecordFile() const { return dir.File("record.txt"); }
    std::string SvrRecordFile() const { return dir.File("svr.txt"); }
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    void SetList(const std::string& list) { ASSERT_TRUE(platform::Ini::WriteString("Service", "Service", list, Ini())); }
    std::vector<std::string> Record() const { return ReadLines(RecordFile()); }
    std::vector<std::string> LogTexts() const {
        // Flushes the asynchronous log writer first, so lines logged just before are in the file
        // when it is read.
        support::LogFlushAsync();
        return engine_test::LogTexts(dir.File("engine.log"));
    }
    // Waits (briefly, on real time) until the ".svr" child has written `line`.
    bool WaitForSvrLine(const std::string& line) const {
        // 400 tries 10 ms apart give the child about 4 s.
        for (int i = 0; i < 400; ++i) {
            for (const std::string& l : ReadLines(SvrRecordFile()))
                if (l == line) return true;
            ::usleep(10000);
        }
        return false;
    }

    TempDir dir;
    // dir is declared before host, so the folder exists before Ini() is called in host's
    // initializer; swapping the two members would break that.
    CServiceHost host{Ini(), kFixtures};
};

struct LoadCase {
    const char* name;
    const char* file;
    const char* error;  // "" when the service loads
};

class ServiceLoadTest : public ServiceHostTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ServiceLoadTest, LoadsOrRefusesWithTheSystemText) {
    const LoadCase& c = GetParam();
    std::string error;
    try {
        host.AddService(c.file);
    } catch (const support::MsgError& e) {
        error = e.Text();
    }
    EXPECT_EQ(error, c.error);
    // A refused load must leave no record in the host; a successful one adds exactly one.
    EXPECT_EQ(host.Services().size(), std::string(c.error).empty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceLoadTest,
    ::testing::Values(
        LoadCase{"Good", "svc_good.so", ""},
        LoadCase{"DllNameFindsTheLibrary", "svc_good.dll", ""},
        LoadCase{"Refusing", "svc_refuse.so", "f[Create Service] t[Service refuse to load]"},
        LoadCase{"MissingExport", "svc_noname.so", "f[Create Service] t[This is NOT a service file]"},
        LoadCase{"Driver", "svc_driver.so",
                 "f[Create Service] t[This is a ULX file and can not be loaded as a service]"},
        LoadCase{"MissingFile", "no_such_service.so", "f[Create Service] c[2] t[No such file or directory]"},
        LoadCase{"ProgramWithoutExports", "svc_plain.svr", "f[Create Service] t[This is NOT a service file]"},
        LoadCase{"MissingProgram", "no_such.svr", "f[Create Service] c[2] t[No such file or directory]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceHostTest, RefusedServiceIsNeverStopped) {
    // The record shows ExecuteService was called, but a refused service never gets StopService.
    EXPECT_THROW(host.AddService("svc_refuse.so"), support::MsgError);
    host.StopAllServices();
    EXPECT_EQ(Record(), (std::vector<std::string>{"svc_refuse ExecuteService 1"}));
}

TEST_F(ServiceHostTest, IniListLoadsEachServiceOnceAndLogsFailures) {
    // The log numbers each entry by its place in the list. Entry 2, SVC_GOOD.SO, logs nothing,
    // because a case-blind duplicate of a loaded path is skipped. Entries 0 and 3 fail and are
    // logged and dropped.
    SetList("svc_driver.so;svc_good.so;SVC_GOOD.SO;missing.so;svc_second.so");
    host.StartServicesFromIni();
    ASSERT_EQ(host.Services().size(), 2u);
    EXPECT_EQ(host.Services()[0]->GetPath(), "svc_good.so");
    EXPECT_EQ(host.Services()[1]->GetPath(), "svc_second.so");
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "S-Starting service 0 [svc_driver.so]",
                              "*-Could not start service [svc_driver.so] -> f[Create Service] t[This is a ULX file "
                              "and can not be loaded as a service]",
                              "S-Starting service 1 [svc_good.so]",
                              "S-Starting service 3 [missing.so]",
                              "*-Could not start service [missing.so] -> f[Create Service] c[2] t[No such file or "
                              "directory]",
                              "S-Starting service 4 [svc_second.so]",
                          }));
    // A second pass with the same list changes nothing.
    host.StartServicesFromIni();
    // Still two, and the record has one ExecuteService each: a second pass does not restart
    // services it already has.
    EXPECT_EQ(host.Services().size(), 2u);
    EXPECT_EQ(Record(), (std::vector<std::string>{"svc_good ExecuteService 1", "svc_second ExecuteService 1"}));
}

TEST_F(ServiceHostTest, ServiceTakenOffTheListIsStoppedAndStartsFreshWhenAddedAgain) {
    SetList("svc_good.so;svc_second.so");
    host.StartServicesFromIni();
    SetList("svc_second.so");
    // With svc_good no longer on the list, this pass stops it and keeps svc_second.
    host.StartServicesFromIni();
    ASSERT_EQ(host.Services().size(), 1u);
    EXPECT_EQ(host.Services()[0]->GetPath(), "svc_second.so");
    host.AddService("svc_good.so");
    // The library was unloaded: its call counter starts again.
    EXPECT_EQ(Record(), (std::vector<std::string>{"svc_good ExecuteService 1", "svc_second ExecuteService 1",
                                                  "svc_good StopService", "svc_good ExecuteService 1"}));
}

TEST_F(ServiceHostTest, StopAllStopsInLoadOrder) {
    host.AddService("svc_second.so");
    host.AddService("svc_good.so");
    // Stops run in load order, svc_second before svc_good, not in name order.
    host.StopAllServices();
    EXPECT_TRUE(host.Services().empty());
    EXPECT_EQ(Record(), (std::vector<std::string>{"svc_second ExecuteService 1", "svc_good ExecuteService 1",
                                                  "svc_second StopService", "svc_good StopService"}));
}

TEST_F(ServiceHostTest, AddServiceRefusesALoadedPathInAnyCase) {
    host.AddService("svc_good.so");
    try {
        // Differs from the loaded path only in case, which still counts as loaded.
        host.AddService("SVC_Good.so");
        FAIL() << "a second load was accepted";
    } catch (const support::MsgError& e) {
        EXPECT_EQ(e.Text(), "f[Create Service] t[Service already loaded]");
    }
    EXPECT_EQ(host.Services().size(), 1u);
    // FindService matches case-blind as well and returns the record the host owns; an unknown path
    // gives nullptr.
    EXPECT_EQ(host.FindService("SVC_GOOD.SO"), host.Services()[0].get());
    EXPECT_EQ(host.FindService("svc_second.so"), nullptr);
}

TEST_F(ServiceHostTest, LibraryServiceNamePropertiesAndStatus) {
    host.AddService("svc_good.so");
    // An absolute path into the fixtures folder loads too.
    host.AddService(kFixtures + "/svc_second.so");
    CServiceRecord& good = *host.Services()[0];
    CServiceRecord& second = *host.Services()[1];
    EXPECT_EQ(good.GetName(), "svc_good Service");
    EXPECT_TRUE(good.HasProperties());
    // ShowProperties returns what the service's own call returns; a service without properties
    // gives 0.
    EXPECT_EQ(good.ShowProperties(), 7);
    EXPECT_FALSE(second.HasProperties());
    EXPECT_EQ(second.ShowProperties(), 0);
    const std::string status = good.GetStatusText();
    EXPECT_GE(status.size(), 8u);
    // The status must be at least 8 uppercase hex digits and not all zeros.
    EXPECT_EQ(status.find_first_not_of("0123456789ABCDEF"), std::string::npos) << status;
    EXPECT_NE(status, std::string(status.size(), '0'));
}

TEST_F(ServiceHostTest, ProgramServiceGetsStartPropertiesAndStop) {
    ::setenv("PELLIXBASE", "/opt/pellix", 1);
    host.AddService("svc_child.svr");
    CServiceRecord& svr = *host.Services()[0];
    ASSERT_TRUE(WaitForSvrLine("message 0x500"));
    EXPECT_TRUE(svr.IsProcessMode());
    EXPECT_TRUE(svr.HasProperties());
    EXPECT_EQ(svr.GetName(), "svc_child.svr");
    EXPECT_EQ(svr.GetStatusText(), "RUNNING PID[" + std::to_string(svr.ProcessId()) + "]");
    EXPECT_EQ(svr.ShowProperties(), 0);
    // Waits until 0x502 is recorded, so StopAllServices comes after it and the expected tail ends
    // with 0x501 and quit.
    ASSERT_TRUE(WaitForSvrLine("message 0x502"));
    host.StopAllServices();
    std::vector<std::string> lines = ReadLines(SvrRecordFile());
    // Eight lines: four written at start (the variable at index 1, the open descriptors at index
    // 3), then the four messages.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "PELLIXBASE=/opt/pellix");
    // Only the standard descriptors and the control channel reach the child.
    EXPECT_EQ(lines[3], "fds 0 1 2 3");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"message 0x500", "message 0x502", "message 0x501", "quit"}));
}

TEST_F(ServiceHostTest, EndedProgramShowsStopedAndGetsNoStopMessage) {
    ::setenv("VANTOR_TEST_SVR_EXIT_ON_START", "1", 1);
    host.AddService("svc_child.svr");
    CServiceRecord& svr = *host.Services()[0];
    // With EXIT_ON_START set, the child quits right after the first message.
    ASSERT_TRUE(WaitForSvrLine("quit"));
    std::string stopped = "STOPED PID[" + std::to_string(svr.ProcessId()) + "]";
    // The status is polled for up to 400 × 10 ms until it reads STOPED with the same pid.
    for (int i = 0; i < 400 && svr.GetStatusText() != stopped; ++i) ::usleep(10000);
    EXPECT_EQ(svr.GetStatusText(), stopped);
    host.StopAllServices();
    std::vector<std::string> lines = ReadLines(SvrRecordFile());
    // The tail holds only 0x500 and quit: stopping an ended child sends no 0x501.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"message 0x500", "quit"}));
}

}  // namespace
