/*
 * Drives the properties dialog through its accessors against a temporary INI file, then checks
 * what the dialog shows and what it writes. Each test starts from the INI that SetUp writes and
 * opens a dialog with Open for either the BeforeRun or the Tray origin. It then changes widgets or
 * calls the dialog's handlers, ends with accept or reject, and reads the file back through Get.
 * The fixture's service host outlives each dialog, so services loaded in one dialog are still
 * loaded in the next dialog opened within the same test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>

#include "engine/services/service_host.h"
#include "engine/ui/properties_dlg.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/engine/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using engine::CPropertiesDlg;

class PropertiesDialogTest : public ::testing::Test {
protected:
    // The Qt application must exist before any widget is built. The INI mixes keys the dialog
    // shows with lines it never writes (the comment line, BroadcastPort, the [Log] section). It
    // also holds two port mappings, one with extra text after a semicolon, so the tests can check
    // both reading and preservation.
    void SetUp() override {
        engine_ui_test::EnsureApplication();
        ini = dir.File("Vantoris.ini");
        support_test::WriteFile(ini,
                                "; the installation's settings\n"
                                "[Net]\n"
                                "Port=COM3\n"
                                "BroadcastPort=4991\n"
                                "DisableClientTimeout=1\n"
                                "[Ports]\n"
                                "COM2=/dev/ttyUSB0\n"
                                "COM10=/dev/pts/7;cts=/run/x/cts\n"
                                "[Service]\n"
                                "Service=dbservice.so;svc_child.svr\n"
                                "[Log]\n"
                                "MaxLines=500\n");
    }
    // Each dialog opens on the fixture's INI and folder with the default texts. The origin decides
    // which service list is written on accept, as the last test shows.
    std::unique_ptr<CPropertiesDlg> Open(CPropertiesDlg::Origin origin) {
        return std::make_unique<CPropertiesDlg>(engine_ui_test::DefaultTexts(), host, ini, dir.Path(), origin);
    }
    std::string Get(const char* section, const char* key) {
        return platform::Ini::GetString(section, key, "<none>", ini);
    }
    std::vector<std::string> PortNames(QTreeWidget& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.topLevelItemCount(); ++i) names.push_back(list.topLevelItem(i)->text(0).toStdString());
        return names;
    }

    support_test::TempDir dir;
    std::string ini;
    // Declared after dir, so the temporary folder exists when the host is built with the INI path;
    // the file itself is only written later, in SetUp.
    engine::CServiceHost host{dir.File("Vantoris.ini"), dir.Path()};
};

TEST_F(PropertiesDialogTest, ShowsTheSettingsAndWritesOnlyItsKeysOnOk) {
    auto dialog = Open(CPropertiesDlg::Origin::BeforeRun);
    EXPECT_EQ(dialog->windowTitle(), "Properties");
    EXPECT_EQ(dialog->PortEdit()->text(), "COM3");
    // The INI has no BoostPriority key, yet the field shows 15, so the dialog supplies this value
    // when the key is missing.
    EXPECT_EQ(dialog->BoostEdit()->text(), "15");
    EXPECT_TRUE(dialog->DisableCto()->isChecked());
    EXPECT_FALSE(dialog->DisableMse()->isChecked());
    dialog->show();
    engine_ui_test::ProcessEvents();
    EXPECT_TRUE(engine_ui_test::SaveScreenshot(*dialog, "properties_dialog"));

    dialog->DisableCto()->setChecked(false);
    dialog->DisableBc()->setChecked(true);
    dialog->DisableOldPnp()->setChecked(true);
    dialog->BoostEdit()->setText("40");
    // accept writes every key the dialog owns, including unchanged ones: Port keeps COM3 and
    // DisableModuleStatusEngine is written as 0.
    dialog->accept();
    EXPECT_EQ(Get("Net", "Port"), "COM3");
    EXPECT_EQ(Get("Net", "BoostPriority"), "40");
    EXPECT_EQ(Get("Net", "DisableClientTimeout"), "0");
    EXPECT_EQ(Get("Net", "DisableBroadcastServer"), "1");
    EXPECT_EQ(Get("Net", "DisableModuleStatusEngine"), "0");
    EXPECT_EQ(Get("Net", "DisableFramePNP"), "1");
    // Opened before a run: the stored service list stays.
    EXPECT_EQ(Get("Service", "Service"), "dbservice.so;svc_child.svr");
    // Every other line is left as it was.
    const std::string text = support_test::ReadFile(ini);
    for (const char* line : {"; the installation's settings\n", "BroadcastPort=4991\n", "COM2=/dev/ttyUSB0\n",
                             "COM10=/dev/pts/7;cts=/run/x/cts\n", "[Log]\nMaxLines=500\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
}

TEST_F(PropertiesDialogTest, CancelWritesNothing) {
    // The file is compared byte for byte, so even rewriting unchanged values would make this fail.
    const std::string before = support_test::ReadFile(ini);
    auto dialog = Open(CPropertiesDlg::Origin::Tray);
    dialog->PortEdit()->setText("COM7");
    dialog->reject();
    EXPECT_EQ(support_test::ReadFile(ini), before);
}

TEST_F(PropertiesDialogTest, PortListOffersMappedPortsAndADoubleClickFillsThePortField) {
    auto dialog = Open(CPropertiesDlg::Origin::Tray);
    QTreeWidget& ports = *dialog->PortList();
    const std::vector<std::string> names = PortNames(ports);
    ASSERT_GE(names.size(), 2u);
    const auto com2 = std::find(names.begin(), names.end(), "COM2");
    const auto com10 = std::find(names.begin(), names.end(), "COM10");
    ASSERT_NE(com2, names.end());
    ASSERT_NE(com10, names.end());
    // Iterator order is list order. A plain text sort would put COM10 before COM2, so this checks
    // that the list is ordered by number.
    EXPECT_LT(com2, com10);  // by number
    EXPECT_EQ(ports.topLevelItem(static_cast<int>(com2 - names.begin()))->text(1), "/dev/ttyUSB0");
    // The device column keeps only the part of the mapping before the semicolon.
    EXPECT_EQ(ports.topLevelItem(static_cast<int>(com10 - names.begin()))->text(1), "/dev/pts/7");
    // Default ttyS devices appear only where they exist; KXD only with its node.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string device = ports.topLevelItem(static_cast<int>(i))->text(1).toStdString();
        // Every row other than the two mapped ones must name a device present on this machine, so
        // the list's length varies from host to host.
        if (names[i] != "COM2" && names[i] != "COM10") {
            EXPECT_TRUE(fs::exists(device)) << device;
        }
    }
    dialog->PortRowActivated(ports.topLevelItem(static_cast<int>(com2 - names.begin())));
    // Activating a row puts the port name with a colon appended into the field, and accept stores
    // exactly that text.
    EXPECT_EQ(dialog->PortEdit()->text(), "COM2:");
    dialog->accept();
    EXPECT_EQ(Get("Net", "Port"), "COM2:");
}

TEST_F(PropertiesDialogTest, ThePortKeepsTheLengthTheRunAccepts) {
    const std::string longName = "COM1:" + std::string(40, 'x');
    platform::Ini::WriteString("Net", "Port", longName, ini);
    auto dialog = Open(CPropertiesDlg::Origin::Tray);
    // A 45-character stored port is shown cut to its first 31 characters, and typing the same text
    // into the field is cut to 31 as well.
    EXPECT_EQ(dialog->PortEdit()->text().toStdString(), longName.substr(0, 31));
    dialog->PortEdit()->setText(QString::fromStdString(longName));
    EXPECT_EQ(dialog->PortEdit()->text().size(), 31);
}

TEST_F(PropertiesDialogTest, ServiceFromAnotherFolderIsRefusedWithTheErrorBox) {
    platform::MessageBoxRecorder boxes;
    auto dialog = Open(CPropertiesDlg::Origin::Tray);
    // The chooser is replaced, so no file dialog opens; it returns a library outside the dialog's
    // folder.
    dialog->SetFileChooser([](const std::string&) { return std::string("/usr/lib/elsewhere/alert.so"); });
    dialog->AddNewService();
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, "Error while loading service");
    // rfind at position 0 only checks that the message text starts with this prefix.
    EXPECT_EQ(box.text.rfind("Could not start service [alert.so]-> f[Create Service]", 0), 0u) << box.text;
    // A refused service reaches neither the dialog's list nor the host.
    EXPECT_EQ(dialog->ServiceList()->topLevelItemCount(), 0);
    EXPECT_TRUE(host.Services().empty());
}

// Services added in the dialog load at once; where the written list comes
// from depends on where the dialog was opened.
TEST_F(PropertiesDialogTest, AddedServiceJoinsTheListAndDeleteUnloadsIt) {
    const std::string fixture = std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/svc_good.so";
    ASSERT_TRUE(fs::exists(fixture));
    // The library is copied into the dialog's folder, which is the folder the chooser is expected
    // to be given.
    fs::copy_file(fixture, dir.File("svc_good.so"));
    platform::MessageBoxRecorder boxes;
    const std::string chosen = dir.File("svc_good.so");
    {
        auto dialog = Open(CPropertiesDlg::Origin::BeforeRun);
        dialog->SetFileChooser([&](const std::string& folder) {
            EXPECT_EQ(folder, dir.Path());
            return chosen;
        });
        dialog->AddNewService();
        ASSERT_EQ(boxes.Count(), 0u) << boxes.Texts().front();
        ASSERT_EQ(dialog->ServiceList()->topLevelItemCount(), 1);
        EXPECT_EQ(dialog->ServiceList()->topLevelItem(0)->text(1), "svc_good.so");
        dialog->accept();
        // Opened before a run, the dialog appends the new name to the stored list instead of
        // replacing it.
        EXPECT_EQ(Get("Service", "Service"), "dbservice.so;svc_child.svr;svc_good.so");
    }
    {
        // From the tray: the list becomes the loaded services.
        auto dialog = Open(CPropertiesDlg::Origin::Tray);
        // The host still holds svc_good.so from the first dialog, so the list shows that one
        // service and none of the stored names.
        ASSERT_EQ(dialog->ServiceList()->topLevelItemCount(), 1);
        dialog->accept();
        EXPECT_EQ(Get("Service", "Service"), "svc_good.so");
        // DeleteService unloads the service from the host at once, without waiting for accept.
        dialog->DeleteService(0);
        EXPECT_TRUE(host.Services().empty());
        EXPECT_EQ(dialog->ServiceList()->topLevelItemCount(), 0);
        dialog->accept();
        EXPECT_EQ(Get("Service", "Service"), "");
    }
}

}  // namespace
