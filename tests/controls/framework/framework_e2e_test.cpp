// The framework end to end: TESTCTL's control hosted in this process polls the
// real engine, which masters the bus simulator's demo installation on a
// pseudo-terminal; the framework's commands move and restart modules there.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/module_menu.h"
#include "platform/ui/message_box.h"
#include "support/msg_error.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/controls/framework/testctl_folder.h"
#include "tests/engine/app/engine_process.h"

namespace {

using engine_test::WaitFor;
using Strings = std::vector<std::string>;

constexpr int kStartMs = 20000;
constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

class FrameworkEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        // This process is the engine's client as the monitor would be.
        ASSERT_TRUE(e2e_.Prepare());
        ::setenv("VANTOR_TESTCTL_TYPES", "PAD310", 1);
        catalog_ = std::make_unique<controls::CControlCatalog>(controls_.Path());
        controls_test::TakeCalls(Library());
    }
    void TearDown() override {
        hosted_.clear();
        ::unsetenv("VANTOR_TESTCTL_TYPES");
    }
    std::string Library() const { return controls_.File("TESTCTL.so"); }
    controls::CModuleCtrlBase& Host(int32_t address) {
        controls::HostedControlSettings s;
        s.address = address;
        s.rpName = "PAD310";
        hosted_.push_back(controls::CHostedControl::Create(*catalog_, kClsid, nullptr, s));
        return hosted_.back()->Control();
    }
    // Runs the event loop until one of the lines is recorded after the last one found.
    bool RecordedAny(const Strings& lines, int timeoutMs = kStartMs) {
        return support_test::ProcessQtEventsUntil(
            [&] {
                for (auto& call : controls_test::TakeCalls(Library())) calls_.push_back(call);
                for (; next_ < calls_.size(); ++next_) {
                    if (std::find(lines.begin(), lines.end(), calls_[next_]) != lines.end()) {
                        ++next_;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    bool Recorded(const std::string& line, int timeoutMs = kStartMs) {
        return RecordedAny({line}, timeoutMs);
    }
    std::string Diagnostics() {
        std::string all;
        for (const auto& c : calls_) all += c + "\n";
        return all + e2e_.Diagnostics();
    }

    controls_test::CControlE2eFolder e2e_;
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
    controls_test::CTestCtlFolder controls_;
    std::unique_ptr<controls::CControlCatalog> catalog_;
    std::vector<std::unique_ptr<controls::CHostedControl>> hosted_;
    Strings calls_;
    size_t next_ = 0;  // the first call not yet looked at
};

TEST_F(FrameworkEndToEndTest, AControlFollowsItsModuleAndTheEngineAndItsCommandsReachTheBus) {
    // Before the engine runs: starting, then no engine.
    Host(0x3000);
    ASSERT_TRUE(Recorded("OnStatus 0 thread=window")) << Diagnostics();
    ASSERT_TRUE(Recorded("OnStatus 1 thread=window")) << Diagnostics();

    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    // The next attempt (within 5.1 s) finds the engine and the keypad's words.
    ASSERT_TRUE(Recorded("OnStatus 3 thread=window")) << Diagnostics();
    ASSERT_TRUE(Recorded("OnPoll 0 thread=poll")) << Diagnostics();
    ASSERT_TRUE(Recorded("OnStatus 4 thread=window", 5000)) << Diagnostics();

    // An address no module has.
    Host(0x3999);
    ASSERT_TRUE(Recorded("OnStatus 2 thread=window")) << Diagnostics();

    // A menu value read through the engine: the keypad's sphere.
    // (A reply lost on a loaded test machine's pseudo-terminal is asked for again.)
    std::string text, error;
    int type = 0;
    for (int attempt = 0; attempt < 3 && text.empty(); ++attempt) {
        try {
            controls::ReadMenuValue(nullptr, 0x3000, 0x0801, &text, &type);
        } catch (const support::MsgError& e) {
            error += e.Text() + "\n";
        }
    }
    EXPECT_EQ(text, "1") << error;
    EXPECT_EQ(type, 2);

    // Change Address: the keypad moves; the control keeps its own address. (A reply
    // lost on a loaded machine would ask Retry or Cancel: this test cancels.)
    platform::MessageBoxRecorder boxes;
    for (int i = 0; i < 5; ++i) boxes.QueueAnswer(platform::IDCANCEL);
    support_test::WhenModal([](QWidget& d) {
        controls_test::Edit(d, "id204")->setText("3001");
        controls_test::Click(d, "id1");
    });
    controls::CModuleCtrlBase& keypad = hosted_[0]->Control();
    keypad.RunMenuCommand(202);
    EXPECT_TRUE(
        WaitFor([&] { return bus_.Modules().find("3001 PAD310") != std::string::npos; }, 5000))
        << bus_.Modules() << testing::PrintToString(boxes.Texts());
    EXPECT_EQ(keypad.Address(), 0x3000);

    // Reboot Module (the layout now naming the new address): no login; the module counts it.
    keypad.SetAddress(0x3001);
    support_test::WhenModal([](QWidget& d) { controls_test::Click(d, "id1"); });
    keypad.RunMenuCommand(203);
    EXPECT_NE(bus_.Modules().find("3001 PAD310   text reboots 1"), std::string::npos)
        << bus_.Modules();

    // The engine stops: the link goes once, then no engine until it is back.
    engine->Signal(SIGTERM);
    ASSERT_EQ(engine->WaitExit(kStartMs), 0) << Diagnostics();
    ASSERT_TRUE(Recorded("OnPoll null 0 thread=poll")) << Diagnostics();
    ASSERT_TRUE(Recorded("OnStatus 1 thread=window")) << Diagnostics();
    engine = folder_.StartEngine({}, "engine2.out");
    ASSERT_TRUE(RecordedAny({"OnStatus 3 thread=window", "OnStatus 4 thread=window"}))
        << Diagnostics();
}

TEST_F(FrameworkEndToEndTest, ControlHostGrabsALiveControl) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    // The grab comes after a fixed time: the keypad must be known before the host
    // starts, or a slow detection on a loaded machine shows it unknown.
    ASSERT_TRUE(WaitFor(
        [&] { return folder_.EngineCtl({"list"}, 5000).second.find("3000 PAD310") != std::string::npos; },
        kStartMs))
        << folder_.EngineCtl({"list"}, 5000).second << Diagnostics();
    folder_.AddProgram("controlhost");
    folder_.AddFixture("TESTCTL.so");
    // TESTCTL stands in for the keypad's own library, which would serve the type first.
    std::filesystem::remove(folder_.File("PAD310.so"));
    std::filesystem::create_directories(controls_test::ScreenshotFolder());
    const std::string png = controls_test::ScreenshotFolder() + "/controlhost_keypad.png";
    std::filesystem::remove(png);
    auto [status, out] = folder_.Run(
        {folder_.File("controlhost"), "--type", "PAD310", "--address", "3000", "--grab", png,
         "--after", "8000"},
        {"VANTOR_TESTCTL_TYPES=PAD310", "VANTOR_TESTCTL_RECORD=" + folder_.File("calls.txt")},
        60000);
    EXPECT_EQ(status, 0) << out;
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    const Strings calls = support_test::ReadLines(folder_.File("calls.txt"));
    EXPECT_TRUE(support_test::Contains(calls, "OnStatus 3 thread=window"))
        << testing::PrintToString(calls) << Diagnostics();
}

}  // namespace
