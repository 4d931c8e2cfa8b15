// The PLC program and port properties end to end: the dialogs in this
// process talk to the real engine, which masters the bus simulator's tank
// monitor (a VTR410) on a pseudo-terminal; the simulator's own commands show
// what reached the module.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "controls/framework/module_program.h"
#include "controls/plcdialogs/host_properties_dlg.h"
#include "controls/plcdialogs/port_properties_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

using engine_test::WaitFor;

constexpr int kStartMs = 20000;

constexpr char kScenario[] =
    "[Bus]\nTiming=accelerated\n"
    "[Module tank monitor]\nType=VTR410\nAddress=8000\nStatus=text\n"
    "PlcProgram=LD p1rq AND NOT p1b OUT p1o\\r\\n\n"
    "Setting.0108=\"Engine oil\"\n"
    "Setting.0101=0x0C\n";  // inputs A and B inverted, automatic pump control on

class PlcDialogsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
        engine_ = folder_.StartEngine();
        ASSERT_TRUE(engine_->Started());
        // The engine has found the module once its status words are known.
        ASSERT_TRUE(WaitFor(
            [&] {
                auto [status, out] = folder_.EngineCtl({"status", "8000"}, 5000);
                return status == 0 && out.find("FFFFFFFF") == std::string::npos;
            },
            kStartMs))
            << Diagnostics();
    }
    std::string Diagnostics() const {
        return e2e_.Diagnostics() + support_test::ReadFile(folder_.File("bussim.out"));
    }
    // The properties of the tank monitor's first port, opened and read.
    static std::unique_ptr<controls::CPortPropertiesDlg> OpenPort() {
        auto d = std::make_unique<controls::CPortPropertiesDlg>(nullptr,
                                                                controls::PlcLibrary::TankMonitor);
        d->address = 0x8000;
        d->channelIndex = 0;
        d->moduleType = "VTR410";
        d->OnInitDialog();
        d->OnReadTimer();
        return d;
    }

    controls_test::CControlE2eFolder e2e_{kScenario};
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
    std::unique_ptr<engine_test::ChildProcess> engine_;
    // A reply lost on a loaded machine's pseudo-terminal is asked for again
    // (Retry is the boxes' default answer).
    platform::MessageBoxRecorder boxes_;
};

TEST_F(PlcDialogsEndToEndTest, PortPropertiesReadWriteAndUploadAGeometry) {
    auto port = OpenPort();
    controls::CPortPropertiesDlg& d = *port;
    auto field = [&](int id) { return d.findChild<QLineEdit*>(QString("id%1").arg(id)); };
    EXPECT_EQ(field(214)->text(), "1");
    EXPECT_EQ(field(221)->text(), "Engine oil");
    EXPECT_EQ(field(219)->text(), "1000.0");  // the module's "%.1f"
    EXPECT_EQ(field(223)->text(), "0.400");

    // OK writes the changed name.
    field(221)->setText("Diesel");
    d.OnOK();
    EXPECT_NE(bus_.Control("setting 8000 0108").find("type 0 value \"Diesel\" raw 44 69 65"),
              std::string::npos);

    // A table of 1000 values lands at 0x4000 and the area goes to 0.
    std::string table;
    for (int i = 0; i < 1000; ++i) table += std::to_string(i) + "\r\n";
    const std::string file = folder_.File("tank.tnk");
    std::ofstream(file) << table;
    d.SetFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) { return file; });
    d.OnLoadGeometry();
    // (A block lost on the line was written again: Retry.)
    std::vector<std::string> texts = boxes_.Texts();
    std::erase(texts, "-> MODULE NOT RESPONDING");
    EXPECT_EQ(texts, (std::vector<std::string>{"-> SUCCESS", "-> SUCCESS"})) << Diagnostics();
    const std::string memory = bus_.Control("memory 8000 4000 4000");
    // Value 1 (00 00 80 3F) second, value 999 (00 C0 79 44) last.
    EXPECT_EQ(memory.substr(0, 41), "memory 8000 4000 00 00 00 00 00 00 80 3F ");
    EXPECT_EQ(memory.substr(memory.size() - 12), " 00 C0 79 44");
    EXPECT_EQ(bus_.Control("memory 8000 3A50 4"), "memory 8000 3A50 00 00 00 00");
    EXPECT_EQ(field(224)->text(), "0.000");
}

// The flags word of a port lost on the line and skipped with Cancel: its
// boxes stay disabled, a click on "Waste Oil" changes nothing, and OK leaves
// the module's flags as they were while it writes what the user edited.
TEST_F(PlcDialogsEndToEndTest, AFlagsReadLostAndCancelledLeavesTheModulesFlagsAsTheyWere) {
    const std::string flags = bus_.Control("setting 8000 0101");
    ASSERT_NE(flags.find("raw 0C 00 00 00"), std::string::npos) << flags;
    EXPECT_EQ(bus_.Control("drop 8000 1 0101 00"), "ok");
    // While reading, every "No unit response" is cancelled (a reply a loaded
    // machine loses elsewhere only leaves that item unread); afterwards a
    // lost write is written again.
    bool reading = true;
    const platform::MessageBoxHook previous = platform::SetMessageBoxHook(
        [&](std::string_view text, std::string_view, unsigned boxFlags) {
            if (reading && text == "No unit response") return platform::IDCANCEL;
            return platform::DefaultMessageBoxButton(boxFlags);
        });
    auto d = OpenPort();
    reading = false;
    auto* wasteOil = d->findChild<QCheckBox*>("id230");
    EXPECT_EQ(wasteOil->text(), "Waste Oil");
    EXPECT_FALSE(wasteOil->isEnabled());
    wasteOil->click();
    // Typed as a user types it: a name whose read was lost too is written
    // only as the user's edit.
    auto* name = d->findChild<QLineEdit*>("id221");
    name->selectAll();
    QTest::keyClicks(name, "Diesel");
    d->OnOK();
    platform::SetMessageBoxHook(previous);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(bus_.Control("setting 8000 0101"), flags);
    EXPECT_NE(bus_.Control("setting 8000 0108").find("value \"Diesel\""), std::string::npos);
    const std::string heard = bus_.Requests("8000");
    EXPECT_NE(heard.find("0101 00"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("0101 03"), std::string::npos) << heard;
}

TEST_F(PlcDialogsEndToEndTest, HostPropertiesLoadAndSaveTheProgram) {
    controls::CHostPropertiesDlg d(nullptr, controls::PlcLibrary::TankMonitor);
    d.address = 0x8000;
    d.moduleType = "VTR410";
    ASSERT_TRUE(d.OnInitDialog());
    auto* edit = d.findChild<QPlainTextEdit*>("id217");
    EXPECT_EQ(edit->toPlainText(), "LD p1rq AND NOT p1b OUT p1o\n") << Diagnostics();
    edit->setPlainText(edit->toPlainText() + "LD p2rq OUT p2o\n");
    d.OnOK();
    EXPECT_EQ(bus_.Control("program 8000"),
              "program 8000 \"LD p1rq AND NOT p1b OUT p1o\\r\\nLD p2rq OUT p2o\\r\\n\"");
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(PlcDialogsEndToEndTest, AProgramLoadLostOnTheLineSavesNothingOnOk) {
    EXPECT_EQ(bus_.Control("drop 8000 1 0810 0A"), "ok");
    controls::CHostPropertiesDlg d(nullptr, controls::PlcLibrary::TankMonitor);
    d.address = 0x8000;
    d.moduleType = "VTR410";
    ASSERT_TRUE(d.OnInitDialog());
    auto* edit = d.findChild<QPlainTextEdit*>("id217");
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_FALSE(edit->isEnabled());
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::string heard = bus_.Requests("8000");
    EXPECT_NE(heard.find("0810 0A"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("0810 0B"), std::string::npos) << heard;
    EXPECT_EQ(bus_.Control("program 8000"), "program 8000 \"LD p1rq AND NOT p1b OUT p1o\\r\\n\"");
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

}  // namespace
