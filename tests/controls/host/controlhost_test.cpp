// controlhost: its command line, and the program in a program folder of its own
// with TESTCTL.so beside it (no engine: the control reports it has none). The
// test control serves module types no real control library of the program
// folder serves, so that the catalog gives them to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/host/host_options.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/test_files.h"

namespace {

using controls::HostOptions;

// Each row is parsed on its own. A row is valid exactly when its expected error is empty, and
// options must then be present; otherwise they must be absent. The invalid rows cover a missing or
// doubled control name, an unparsable or missing value, --warning without --maps, and an unknown
// flag.
TEST(ControlHostOptions, Table) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" when valid
    };
    const Case cases[] = {
        {{"--type", "QA410", "--address", "2001", "--port", "3", "--edit"}, ""},
        {{"--clsid", "{1}", "--grab", "x.png", "--after", "10", "--command", "102"}, ""},
        {{"--list"}, ""},
        {{"--maps", "QA410", "--warning", "2000"}, ""},
        {{}, "name the control with --type or --clsid"},
        {{"--type", "A", "--clsid", "{1}"}, "name the control with --type or --clsid"},
        {{"--type", "A", "--address", "12345"}, "--address needs a valid value"},
        {{"--type", "A", "--address", "zz"}, "--address needs a valid value"},
        {{"--type", "A", "--port"}, "--port needs a valid value"},
        {{"--type", "A", "--warning", "1"}, "--warning goes with --maps"},
        {{"--type", "A", "--frobnicate"}, "unknown argument --frobnicate"},
    };
    for (const auto& c : cases) {
        const auto parse = controls::ParseHostOptions(c.args);
        EXPECT_EQ(parse.error, c.error) << testing::PrintToString(c.args);
        EXPECT_EQ(parse.options.has_value(), c.error.empty());
    }
    // Address and warning values are read as hex, so "2001" becomes 0x2001 and "2000" becomes
    // 0x2000, while the port "3" stays 3.
    const auto o = *controls::ParseHostOptions(cases[0].args).options;
    EXPECT_EQ(o.address, 0x2001);
    EXPECT_EQ(o.port, 3);
    EXPECT_TRUE(o.edit);
    EXPECT_EQ(controls::ParseHostOptions(cases[3].args).options->warningAddress, 0x2000);
}

// Each test gets its own program folder holding only controlhost and the TESTCTL.so fixture, so
// the catalog finds only the test control.
class ControlHostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.AddProgram("controlhost");
        folder_.AddFixture("TESTCTL.so");
    }
    // Puts the program path in front as argv[0]. It then adds two variables after the caller's
    // own: the types the test control claims, and the file it records its calls to.
    std::pair<int, std::string> Run(std::vector<std::string> args,
                                    std::vector<std::string> env = {}) {
        args.insert(args.begin(), folder_.File("controlhost"));
        env.push_back("VANTOR_TESTCTL_TYPES=TST410,TST411");
        env.push_back("VANTOR_TESTCTL_RECORD=" + folder_.File("calls.txt"));
        return folder_.Run(args, env, 90000);
    }
    // One line per call the control recorded, in call order.
    std::vector<std::string> Calls() const {
        return support_test::ReadLines(folder_.File("calls.txt"));
    }

    engine_test::ProgramFolder folder_;
};

TEST_F(ControlHostProgramTest, ListsLibrariesAndPrintsMaps) {
    // --list prints each library with its path, its types and its class. The whole block is
    // searched as one substring, so order and indentation count.
    auto [status, out] = Run({"--list"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(
        out.find("TESTCTL " + folder_.File("TESTCTL.so") +
                 "\n  type TST410\n  type TST411\n"
                 "  class {7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0} TESTCTL.TestCtrl.1 CTestCtrl\n"),
        std::string::npos)
        << out;
    // The warning address "2000" is hex, so the map line shows it in decimal as 8192.
    std::tie(status, out) = Run({"--maps", "TST411", "--warning", "2000"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0} 8192 TST411\n"), std::string::npos)
        << out;
    // A type no library serves exits with 1; a bad argument exits with 2 and prints the usage
    // text.
    std::tie(status, out) = Run({"--maps", "TST999"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("no control library serves \"TST999\""), std::string::npos) << out;
    std::tie(status, out) = Run({"--bogus"});
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("usage: controlhost"), std::string::npos) << out;
}

TEST_F(ControlHostProgramTest, HostsTheControlGrabsItAndKeepsItsState) {
    const std::string png = folder_.File("host.png");
    // The grab is queued before the poll thread's first state; the host ends on the
    // state that says no engine answered, however slowly a loaded machine gets there.
    auto [status, out] =
        Run({"--type", "TST411", "--address", "2001", "--port", "2", "--grab", png, "--after", "0",
             "--quit-after", "60000", "--command", "201", "--save-blob", folder_.File("state.bin")},
            {"VANTOR_TESTCTL_QUIT_ON=OnStatus 1"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    const std::vector<std::string> calls = Calls();
    // Takes at most six calls, so a short record fails the comparison below instead of reading
    // past its end.
    const std::vector<std::string> start(calls.begin(),
                                         calls.begin() + std::min<size_t>(6, calls.size()));
    // Configuration arrives on the window thread in a fixed order: server, address, port, type
    // name, then mode 0 because --edit was not given.
    EXPECT_EQ(start, (std::vector<std::string>{
                         "Create thread=window", "SetServer  thread=window",
                         "SetAddress 2001 thread=window", "SetPort 2 thread=window",
                         "SetRPName TST411 thread=window", "SetMode 0 thread=window"}));
    EXPECT_TRUE(support_test::Contains(calls, "OnCommand 201 thread=window"));
    EXPECT_TRUE(support_test::Contains(calls, "OnStatus 1 thread=window"));  // no engine here
    EXPECT_EQ(calls.back(), "Destroy thread=window");
    // The saved state is two 0xFF bytes, two zeros, the class name's length 9 in two bytes, then
    // "CTestCtrl". The explicit length 15 keeps the embedded NULs, which would otherwise end the
    // string early.
    EXPECT_EQ(support_test::ReadFile(folder_.File("state.bin")),
              std::string("\xFF\xFF\0\0\x09\0CTestCtrl", 15));

    // The saved state goes back in before the mode.
    std::filesystem::remove(folder_.File("calls.txt"));
    // The record was deleted first, so Calls sees only this run. With --blob and --edit, the load
    // is the sixth call, just before SetMode 1.
    std::tie(status, out) = Run(
        {"--type", "TST410", "--edit", "--blob", folder_.File("state.bin"), "--quit-after", "100"});
    EXPECT_EQ(status, 0) << out;
    const std::vector<std::string> again = Calls();
    ASSERT_GE(again.size(), 7u);
    EXPECT_EQ(again[5], "Serialize load thread=window");
    EXPECT_EQ(again[6], "SetMode 1 thread=window");
}

// This test calls folder_.Run directly, so the run has no record file and serves only TST410.
// Making SetPort fail makes creation fail, and the host exits with 1 and prints the error naming
// the address and the module.
TEST_F(ControlHostProgramTest, AFailingControlShowsTheMonitorsBox) {
    std::vector<std::string> args{folder_.File("controlhost"), "--type", "TST410", "--address",
                                  "2001"};
    auto [status, out] =
        folder_.Run(args, {"VANTOR_TESTCTL_TYPES=TST410", "VANTOR_TESTCTL_FAIL=SetPort"}, 60000);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Error creating OCX type 1: t[Error while creating control] address[2001] "
                       "module[TST410] type[TST410]"),
              std::string::npos)
        << out;
}

}  // namespace
