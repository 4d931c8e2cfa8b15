// The driver layer's settings dialog, offscreen: rows from the loaded
// drivers, the context menu's items, loading (and refusing) a driver file,
// unloading, OK and Cancel; a screenshot for review.

#include "services/database/ui/driver_properties_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>

#include "driver_host.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "services/database/driverlayer/driver_layer.h"

namespace {

using hubro::CDriverPropertiesDialog;

// Every test shares one QApplication, built on the first call as a function-local static; argc and
// argv are static too because Qt requires them to stay valid for the application's whole lifetime.
QApplication& App() {
    static int argc = 1;
    static char name[] = "hubro_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class DriverPropertiesDialogTest : public driverlayer::test::DriverLayerTest {
protected:
    void SetUp() override {
        // App() runs first so a QApplication exists before the layer or any widget is made.
        App();
        DriverLayerTest::SetUp();
        // Both driver files are installed, but the INI written next names only ulx_accept.so, so a
        // new dialog shows one row while ulx_api100.so waits to be loaded through the dialog.
        Install("ulx_accept");
        Install("ulx_api100");  // has Properties
        WriteIni("[ULX]\nULX=ulx_accept.so\nUsePartno=1\n");
        layer_ = std::make_unique<driverlayer::CDriverLayer>(ini_, folder_);
        layer_->ReloadDrivers();
    }
    void TearDown() override {
        // The layer is reset before the base fixture's teardown runs.
        layer_.reset();
        DriverLayerTest::TearDown();
    }

    // Reads one column of every top-level row, top to bottom, as std::string, so a whole column
    // compares against a vector literal.
    std::vector<std::string> Column(const CDriverPropertiesDialog& d, int column) {
        std::vector<std::string> out;
        for (int i = 0; i < d.List()->topLevelItemCount(); ++i)
            out.push_back(d.List()->topLevelItem(i)->text(column).toStdString());
        return out;
    }
    // (text, enabled) of the menu's items, separators as "-".
    std::vector<std::pair<std::string, bool>> Items(CDriverPropertiesDialog& d, int row) {
        // The test owns the menu BuildMenu returns, and unique_ptr deletes it once its actions are
        // read; row -1 stands for no selected row.
        std::unique_ptr<QMenu> menu(d.BuildMenu(row));
        std::vector<std::pair<std::string, bool>> out;
        for (QAction* a : menu->actions())
            out.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->isEnabled());
        return out;
    }
    void LoadFile(CDriverPropertiesDialog& d, const std::string& path) {
        // The chooser is swapped for a lambda returning the fixed path, so the load command runs
        // with no file dialog; an empty path acts as nothing chosen.
        d.SetFileChooser([path](QWidget*) { return path; });
        d.RunCommand(CDriverPropertiesDialog::kLoadNew, -1);
    }
    std::string IniValue(const char* key) {
        // Reads a key of the [ULX] section from the fixture's INI file; a missing key gives the
        // empty default.
        return platform::Ini::GetString("ULX", key, "", ini_);
    }

    // Built fresh in SetUp for each test; the Cancel and OK tests read its driver list after the
    // dialog closes to see what the dialog left behind.
    std::unique_ptr<driverlayer::CDriverLayer> layer_;
};

TEST_F(DriverPropertiesDialogTest, ShowsTheLoadedDriversAndTheSwitch) {
    CDriverPropertiesDialog d(*layer_);
    EXPECT_EQ(d.windowTitle().toStdString(), "Properties");
    EXPECT_EQ(d.List()->headerItem()->text(0).toStdString(), "ULX Identity");
    EXPECT_EQ(d.List()->headerItem()->text(3).toStdString(), "Instance");
    // One row, named as the layer names its only driver.
    EXPECT_EQ(Column(d, 0), std::vector<std::string>{layer_->GetDriverList()[0].name});
    EXPECT_EQ(Column(d, 0)[0].rfind("Accepting ULX", 0), 0u);
    EXPECT_EQ(Column(d, 1), std::vector<std::string>{"ulx_accept.so"});
    EXPECT_EQ(Column(d, 2), std::vector<std::string>{"102"});
    EXPECT_EQ(Column(d, 3), std::vector<std::string>{layer_->GetDriverList()[0].instance});
    // The box mirrors UsePartno=1 written in SetUp.
    EXPECT_TRUE(d.UsePartnoBox()->isChecked());

    using Items_ = std::vector<std::pair<std::string, bool>>;
    // With no row selected, Unload is disabled; row 0 enables it, while Properties stays disabled
    // because ulx_accept has none.
    EXPECT_EQ(Items(d, -1), (Items_{{"Unload ULX", false}, {"-", true}, {"Properties", false},
                                    {"Load new ULX", true}}));
    EXPECT_EQ(Items(d, 0), (Items_{{"Unload ULX", true}, {"-", true}, {"Properties", false},
                                   {"Load new ULX", true}}));
    LoadFile(d, ProgramPath("ulx_api100.so"));
    // Row 1 is ulx_api100, the driver with Properties, so item 2 (after Unload and the separator)
    // is enabled there.
    EXPECT_EQ(Items(d, 1)[2], std::make_pair(std::string("Properties"), true));

    // For review: the dialog with two drivers.
    d.show();
    // save fails when the folder is missing, so it is created first.
    std::filesystem::create_directories(VANTOR_SCREENSHOT_DIR);
    EXPECT_TRUE(d.grab().save(QString(VANTOR_SCREENSHOT_DIR) + "/driver_properties_dialog.png"));
    d.hide();
}

TEST_F(DriverPropertiesDialogTest, LoadsByBareNameAndRefusesWhatThatNameWouldNotFind) {
    // The recorder collects the message boxes the dialog raises, so their text, caption and flags
    // can be read back through Boxes and Count.
    platform::MessageBoxRecorder boxes;
    CDriverPropertiesDialog d(*layer_);
    // A file in the program folder loads with no box and is listed by its bare file name.
    LoadFile(d, ProgramPath("ulx_api100.so"));
    EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"ulx_accept.so", "ulx_api100.so"}));
    EXPECT_EQ(boxes.Count(), 0u);

    LoadFile(d, ProgramPath("ulx_api100.so"));  // already loaded
    // A file outside the program folder, and one whose bare name finds
    // another file there.
    const std::string other = folder_ + "/other";
    std::filesystem::create_directories(other);
    // One copy has a new name outside the folder; the other is named like the loaded
    // ulx_accept.so, so its bare name would find the folder's file instead. Both are refused.
    std::filesystem::copy_file(ProgramPath("ulx_api100.so"), other + "/ulx_outside.so");
    std::filesystem::copy_file(ProgramPath("ulx_api100.so"), other + "/ulx_accept.so");
    LoadFile(d, other + "/ulx_outside.so");
    LoadFile(d, other + "/ulx_accept.so");
    LoadFile(d, ProgramPath("Hubro.ini"));  // not a driver

    auto b = boxes.Boxes();
    // ASSERT, so the indexing below never runs past the boxes there are.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].text,
              "Could not start service [ulx_api100.so]-> f[Create ULX] t[ULX already loaded]");
    EXPECT_EQ(b[0].caption, "Error while loading Ulx");
    EXPECT_EQ(b[0].flags, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(b[1].text,
              "Could not start service [ulx_outside.so]-> f[Create ULX] t[The file is not in the "
              "program folder]");
    // rfind(prefix, 0) == 0 checks only that the text starts with the prefix; the rest of the
    // reason is not pinned.
    EXPECT_EQ(b[2].text.rfind("Could not start service [ulx_accept.so]-> f[Create ULX] t[The file", 0), 0u);
    EXPECT_EQ(b[3].text.rfind("Could not start service [Hubro.ini]-> f[Create ULX]", 0), 0u);
    // Four refusals leave the list as it was.
    EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"ulx_accept.so", "ulx_api100.so"}));
    // Nothing chosen: nothing happens.
    LoadFile(d, "");
    EXPECT_EQ(boxes.Count(), 4u);
}

TEST_F(DriverPropertiesDialogTest, CancelBringsBackTheListedDrivers) {
    CDriverPropertiesDialog d(*layer_);
    LoadFile(d, ProgramPath("ulx_api100.so"));
    // Unloading acts at once: the library is gone before OK or Cancel.
    d.RunCommand(CDriverPropertiesDialog::kUnload, 0);  // ulx_accept stops at once
    EXPECT_EQ(Column(d, 1), std::vector<std::string>{"ulx_api100.so"});
    EXPECT_FALSE(driverlayer::test::IsLibraryLoaded(ProgramPath("ulx_accept.so")));
    d.UsePartnoBox()->setChecked(false);
    // Cancel undoes both the load and the unload: ulx_accept.so is back alone, and the INI keeps
    // its driver and UsePartno=1 despite the cleared box.
    d.reject();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    const auto drivers = layer_->GetDriverList();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].file, "ulx_accept.so");
    EXPECT_EQ(IniValue("ULX"), "ulx_accept.so");
    EXPECT_EQ(IniValue("UsePartno"), "1");
}

TEST_F(DriverPropertiesDialogTest, OkStoresTheLoadedDriversAndTheSwitch) {
    CDriverPropertiesDialog d(*layer_);
    LoadFile(d, ProgramPath("ulx_api100.so"));
    d.RunCommand(CDriverPropertiesDialog::kUnload, 0);
    d.UsePartnoBox()->setChecked(false);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // OK writes the dialog's list and switch to the INI: only ulx_api100.so, and 0 for the cleared
    // box.
    EXPECT_EQ(IniValue("ULX"), "ulx_api100.so");
    EXPECT_EQ(IniValue("UsePartno"), "0");
    EXPECT_EQ(layer_->GetDriverList().size(), 1u);

    // A new dialog reads the stored switch, so its box starts cleared, and OK writes 1 back.
    CDriverPropertiesDialog again(*layer_);
    EXPECT_FALSE(again.UsePartnoBox()->isChecked());
    again.UsePartnoBox()->setChecked(true);
    again.accept();
    EXPECT_EQ(IniValue("UsePartno"), "1");
}

}  // namespace
