// The tank control's dialogs: the login's levels against what the properties
// dialog lets the user change, the values it shows and takes, the colour
// buttons, and "Add or remove volume" with its bounds and warnings.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/Levlo/tank_login_dlg.h"
#include "controls/Levlo/tank_properties_dlg.h"
#include "controls/Levlo/volume_change_dlg.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/controls/Levlo/levlo_test_support.h"

namespace {

using levlo::CTankPropertiesDlg;
using levlo::CVolumeChangeDlg;
using Ids = std::set<int>;

const Ids kAll{218, 214, 216, 217, 215, 201, 202, 203, 204, 1, 2};

// Finds a dialog's control by its object name, built as "id" plus the number, so 215 looks up
// "id215"; each id asked for must exist, as callers use the pointer without a check.
QWidget* Control(QWidget& dialog, int id) {
    return dialog.findChild<QWidget*>(QString("id%1").arg(id));
}

// Collects the ids in kAll whose widget is disabled, so a test compares the whole set and both an
// extra and a missing disabled control fail; ids outside kAll are never looked at.
Ids Disabled(QWidget& dialog) {
    Ids disabled;
    for (int id : kAll)
        if (!Control(dialog, id)->isEnabled()) disabled.insert(id);
    return disabled;
}

// Reads the text of a label, push button or line edit; any other widget, such as a check box,
// gives an empty string.
QString Text(QWidget& dialog, int id) {
    QWidget* w = Control(dialog, id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

class TankDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    // Each case writes both passwords, so values from an earlier case never carry into the next;
    // the controls' password goes to [password] and the manager's to [DBManager] in the folder's
    // system INI.
    void SetPasswords(const std::string& controls, const std::string& manager) {
        levlo_test::SetSystemIni(ini_, "password", "password", controls);
        levlo_test::SetSystemIni(ini_, "DBManager", "password", manager);
    }
    levlo_test::CIniFolder ini_;
};

TEST_F(TankDialogsTest, TheLoginDecidesWhatThePropertiesDialogLetsChange) {
    // With the manager's password the name, the three levels and the two colour buttons are
    // locked, while the stock button, both warning boxes, OK and Cancel stay usable; viewOnly
    // leaves only Cancel (2) enabled.
    const Ids fullOnly{218, 214, 216, 217, 201, 202};
    const Ids viewOnly{218, 214, 216, 217, 215, 201, 202, 203, 204, 1};
    // The stored form of "Controls!", so a typed password must be matched against its hash; the
    // "other case" row shows that this match is case-sensitive.
    const std::string hashed = platform::HashPassword("Controls!");
    struct Case {
        const char* what;
        std::string controls;
        std::string manager;
        const char* typed;  // nullptr: [Esc]
        bool loginShown;
        Ids disabled;
    };
    // Rows read as follows: an empty typed password matches whichever stored password is empty,
    // with the controls' one giving full access; a stored 40-character password needs all 40
    // typed, so its first 32 alone only give the view-only level.
    const Case cases[] = {
        {"no passwords: no login", "", "", "", false, {}},
        {"the controls' password", "Controls!", "Mgr", "Controls!", true, {}},
        {"the manager's password", "Controls!", "Mgr", "Mgr", true, fullOnly},
        {"a wrong one", "Controls!", "Mgr", "mgr", true, viewOnly},
        {"[Esc]", "Controls!", "Mgr", nullptr, true, viewOnly},
        {"empty typed, empty manager's", "Controls!", "", "", true, fullOnly},
        {"empty typed, empty controls'", "", "Mgr", "", true, {}},
        {"hashed", hashed, "Mgr", "Controls!", true, {}},
        {"hashed, other case", hashed, "Mgr", "controls!", true, viewOnly},
        {"longer than 32, typed whole",
         std::string(40, 'p'),
         "Mgr",
         "pppppppppppppppppppppppppppppppppppppppp",
         true,
         {}},
        {"longer than 32, cut", std::string(40, 'p'), "Mgr", "pppppppppppppppppppppppppppppppp",
         true, viewOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPasswords(c.controls, c.manager);
        CTankPropertiesDlg dialog(nullptr);
        bool shown = false;
        // The handler is registered before OnInitDialog, because the init opens the login modally
        // and this handler answers it; when no login is expected nothing is registered and `shown`
        // stays false.
        if (c.loginShown) {
            support_test::WhenModal([&](QWidget& login) {
                shown = true;
                EXPECT_EQ(login.objectName(), "id212");
                EXPECT_EQ(login.windowTitle(), "Login...");
                // A null `typed` stands for [Esc], answered by Cancel (id2), which ends at the
                // same view-only level as a wrong password.
                if (!c.typed) {
                    levlo_test::Click(login, "id2");
                    return;
                }
                levlo_test::Edit(login, "id207")->setText(c.typed);
                levlo_test::Click(login, "id1");
            });
        }
        dialog.OnInitDialog();
        EXPECT_EQ(shown, c.loginShown);
        // No tank number is set on this dialog, so its title ends right after "TankNo ".
        EXPECT_EQ(dialog.windowTitle(), "Properties for TankNo ");
        EXPECT_EQ(Disabled(dialog), c.disabled);
    }
}

TEST_F(TankDialogsTest, ValuesAreShownWithTwoDecimalsAndTakenAsNumbers) {
    CTankPropertiesDlg dialog(nullptr);
    dialog.tank.name = "HYDRO 46";
    dialog.tank.maximum = 1000;
    dialog.tank.stock = 512.345;
    dialog.tank.reorder = 200.5;
    dialog.tank.stop = 0;
    dialog.options.reorderWarning = 1;
    dialog.options.stopWarning = 0;
    dialog.options.reserved1 = 7;
    // Fills the fields with two decimals: 512.345 shows as "512.35", and 0 as "0.00".
    dialog.OnInitDialog();
    EXPECT_EQ(Text(dialog, 218), "HYDRO 46");
    EXPECT_EQ(Text(dialog, 214), "1000.00");
    EXPECT_EQ(Text(dialog, 215), "512.35");
    EXPECT_EQ(Text(dialog, 216), "200.50");
    EXPECT_EQ(Text(dialog, 217), "0.00");
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("id203")->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("id204")->isChecked());

    // Numbers are taken from their leading part: "12abc" becomes 12, "none" becomes 0 and " 7.5"
    // with its leading space becomes 7.5; the name is kept exactly as typed, quotes included.
    levlo_test::Edit(dialog, "id218")->setText("O'Brien \"Gear\"");
    levlo_test::Edit(dialog, "id214")->setText("12abc");
    levlo_test::Edit(dialog, "id216")->setText("none");
    levlo_test::Edit(dialog, "id217")->setText(" 7.5");
    dialog.findChild<QCheckBox*>("id203")->setChecked(false);
    dialog.findChild<QCheckBox*>("id204")->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.edit.name, "O'Brien \"Gear\"");
    EXPECT_EQ(dialog.edit.maximum, 12);
    EXPECT_EQ(dialog.edit.reorder, 0);
    EXPECT_EQ(dialog.edit.stop, 7.5);
    // The button shows 512.35, but the stock was not changed.
    EXPECT_EQ(dialog.edit.stockChange, 0);
    EXPECT_EQ(dialog.options.reorderWarning, 0u);
    EXPECT_EQ(dialog.options.stopWarning, 1u);
    // A field the dialog never shows comes back unchanged.
    EXPECT_EQ(dialog.options.reserved1, 7u);
}

// OK hands back only what the user changed: a field whose text differs from
// the one it was filled with, and the stock's change summed over every use of
// "Add or remove volume" (each bounded as that dialog bounds it).
TEST_F(TankDialogsTest, OkTellsOnlyWhatTheUserChanged) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> typed;
        std::vector<const char*> volumes;  // each use of "Add or remove volume"
        bool changed;                      // any field
        double stockChange;
    };
    // Every case starts from stock 511.345 of 1000. Retyping "1000.00" into 214 matches the text
    // the field was filled with, so nothing counts as changed. Two changes of +50 and -20 sum to
    // 30. A change of +800 is bounded to 1000, so it counts as 488.655, and -100 then brings the
    // total to 388.655.
    const Case cases[] = {
        {"nothing", {}, {}, false, 0},
        {"a field typed back to its text", {{"id214", "7"}, {"id214", "1000.00"}}, {}, false, 0},
        {"the name", {{"id218", "ATF"}}, {}, true, 0},
        {"two volume changes", {}, {"50", "-20"}, false, 30},
        {"a change bounded at the maximum, then one back", {}, {"800", "-100"}, false, 388.655},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTankPropertiesDlg dialog(nullptr);
        dialog.tank = levlo_test::Tank(511.345);
        dialog.tank.maximum = 1000;
        dialog.OnInitDialog();
        for (auto [field, text] : c.typed) levlo_test::Edit(dialog, field)->setText(text);
        for (const char* volume : c.volumes) {
            support_test::WhenModal([volume](QWidget& d) {
                levlo_test::Edit(d, "id204")->setText(volume);
                levlo_test::Click(d, "id1");
            });
            levlo_test::Click(dialog, "id215");
        }
        dialog.OnOK();
        const levlo::TankEdit& edit = dialog.edit;
        // `changed` means any of the four fields was marked as edited; the stock is judged only
        // through stockChange.
        EXPECT_EQ(edit.name || edit.maximum || edit.reorder || edit.stop, c.changed);
        EXPECT_NEAR(edit.stockChange, c.stockChange, 1e-9);
        // Empty() holds only when no field changed and the summed stock change is zero.
        EXPECT_EQ(edit.Empty(), !c.changed && c.stockChange == 0);
    }
}

TEST_F(TankDialogsTest, ColourButtonsStartTheColourDialogAtTheCurrentColour) {
    CTankPropertiesDlg dialog(nullptr);
    // Colours are stored as 0x00BBGGRR, so 0x0000FF is red, and the picked (0x11,0x22,0x33) is
    // stored as 0x332211.
    dialog.options.fluidColour = 0x0000FF;  // red
    dialog.options.backColour = 0xFFFFFF;
    dialog.OnInitDialog();
    QColor started;
    support_test::WhenModal([&](QWidget& w) {
        auto* colours = qobject_cast<QColorDialog*>(&w);
        ASSERT_TRUE(colours);
        started = colours->currentColor();
        colours->setCurrentColor(QColor(0x11, 0x22, 0x33));
        colours->accept();
    });
    levlo_test::Click(dialog, "id201");
    EXPECT_EQ(started, QColor(255, 0, 0));
    EXPECT_EQ(dialog.options.fluidColour, 0x332211u);
    // A rejected colour dialog leaves the stored colour as it was, even though a new colour was
    // chosen in it.
    support_test::WhenModal([&](QWidget& w) {
        started = qobject_cast<QColorDialog*>(&w)->currentColor();
        qobject_cast<QColorDialog*>(&w)->setCurrentColor(Qt::black);
        qobject_cast<QColorDialog*>(&w)->reject();
    });
    levlo_test::Click(dialog, "id202");
    EXPECT_EQ(started, QColor(Qt::white));
    EXPECT_EQ(dialog.options.backColour, 0xFFFFFFu);  // cancelled
}

TEST_F(TankDialogsTest, AddOrRemoveVolumeBoundsTheNewStockAndSaysSo) {
    struct Case {
        const char* typed;
        const char* warning;
        const char* shown;
        double newStock;
    };
    // The cases start from stock 100 of 500. "-150" would give -50, so it is bounded to 0 with the
    // negative warning, and "450" would give 550, bounded to 500 with the capacity warning.
    // Reaching exactly 0 or 500 gives no warning. Text with no leading number changes nothing, and
    // "+25kg" counts as +25.
    const Case cases[] = {
        {"-150", "Warning! - The result is negative", "0.00", 0},
        {"450", "Warning! - The result is over tank capacity", "500.00", 500},
        {"400", "", "500.00", 500},  // exactly full
        {"-100", "", "0.00", 0},
        {"50.5", "", "150.50", 150.5},
        {"abc", "", "100.00", 100},  // no number: no change
        {"", "", "100.00", 100},
        {"+25kg", "", "125.00", 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CVolumeChangeDlg dialog(nullptr);
        dialog.maximum = 500;
        dialog.stock = 100;
        dialog.OnInitDialog();
        EXPECT_EQ(Text(dialog, 215), "100.00");
        EXPECT_EQ(Text(dialog, 205), "100.00");
        EXPECT_EQ(Text(dialog, 206), "");
        // "7" is typed first so that setting the case's text is always a real change, even for "",
        // and the warning and shown stock are worked out again from it.
        levlo_test::Edit(dialog, "id204")->setText("7");
        levlo_test::Edit(dialog, "id204")->setText(c.typed);  // every change counts again
        EXPECT_EQ(Text(dialog, 206), c.warning);
        EXPECT_EQ(Text(dialog, 205), c.shown);
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(dialog.newStock, c.newStock);
    }
}

// The second volume dialog opens at the stock the first one set (0.00), and its Cancel leaves both
// the button and the stock alone.
TEST_F(TankDialogsTest, TheStockButtonTakesTheNewStockOnlyAfterOk) {
    CTankPropertiesDlg dialog(nullptr);
    dialog.tank.maximum = 500;
    dialog.tank.stock = 100;
    dialog.OnInitDialog();
    support_test::WhenModal([](QWidget& volume) {
        EXPECT_EQ(volume.objectName(), "id206");
        EXPECT_EQ(volume.windowTitle(), "Add or remove volume");
        levlo_test::Edit(volume, "id204")->setText("-150");
        levlo_test::Click(volume, "id1");
    });
    levlo_test::Click(dialog, "id215");
    EXPECT_EQ(Text(dialog, 215), "0.00");
    EXPECT_DOUBLE_EQ(dialog.tank.stock, 0);
    support_test::WhenModal([](QWidget& volume) {
        EXPECT_EQ(Text(volume, 215), "0.00");
        levlo_test::Edit(volume, "id204")->setText("20");
        levlo_test::Click(volume, "id2");
    });
    levlo_test::Click(dialog, "id215");
    EXPECT_EQ(Text(dialog, 215), "0.00");
}

TEST_F(TankDialogsTest, ScreenshotsOfTheThreeDialogs) {
    SetPasswords("Controls!", "Mgr");
    {
        levlo::CTankLoginDlg login(nullptr);
        login.OnInitDialog();
        login.show();
        EXPECT_TRUE(controls_test::CheckedScreenshot(login, levlo_test::ScreenshotFolder(),
                                                     "control_tank_login"));
    }
    CTankPropertiesDlg dialog(nullptr);
    dialog.tank.name = "HYDRO 46";
    dialog.tank.maximum = 1000;
    dialog.tank.stock = 512.3;
    dialog.tank.reorder = 200;
    dialog.tank.stop = 50;
    dialog.options.reorderWarning = 1;
    dialog.options.stopWarning = 1;
    // The controls' password is entered, so the screenshot shows every field enabled.
    support_test::WhenModal([](QWidget& login) {
        levlo_test::Edit(login, "id207")->setText("Controls!");
        levlo_test::Click(login, "id1");
    });
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(dialog, levlo_test::ScreenshotFolder(),
                                                 "control_tank_properties"));
    CVolumeChangeDlg volume(nullptr);
    volume.maximum = 1000;
    volume.stock = 512.3;
    volume.OnInitDialog();
    // 600 added to 512.3 exceeds 1000, so the screenshot shows 1000.00 with the capacity warning.
    levlo_test::Edit(volume, "id204")->setText("600");
    volume.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(volume, levlo_test::ScreenshotFolder(),
                                                 "control_tank_volume"));
}

}  // namespace
