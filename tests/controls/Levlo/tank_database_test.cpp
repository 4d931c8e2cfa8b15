// The database source on a temporary system database through ODBC: the read
// on the update timer (the tank's own row, its waste flag, once a minute on
// the platform clock, at once after a double-click), a missing row or
// database, and the write-back after the properties dialog with its history
// row, a failing UPDATE and a failing history row.

#include "controls/Levlo/tank_database.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/Levlo/levlo_ctrl.h"
#include "platform/odbc/connection.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "tests/controls/Levlo/levlo_test_support.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using levlo::CLevloCtrl;
using Strings = std::vector<std::string>;

class TankDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        auto db = db_.Connect();
        // Tank 5 and its neighbours by text: only '5' is tank 5.
        for (const char* row :
             {"('5','HYDRO 46',100,500,30,10,'010')", "('15','GEAR 90',900,1000,300,100,'000')",
              "('50','ATF',50,100,20,5,'000')", "('7','WASTE OIL',40,200,150,180,'100')",
              "('8','COOLANT',12.5,60,20,10,NULL)"})
            db.Execute(std::string("INSERT INTO Fluid (TankNo,FluidName,Stock,[Max],Reorder,[Min],"
                                   "TankType) VALUES ") +
                       row);
    }
    std::unique_ptr<CLevloCtrl> Control(int16_t port) {
        auto c = std::make_unique<CLevloCtrl>(nullptr);
        c->SetPort(port);
        c->SetRPName("Hubro");
        return c;
    }
    // One tick of the update timer; true when it read the database (the
    // stock, changed behind the control's back, shows).
    bool Tick(CLevloCtrl& c, int tank) {
        const double marker = 1 + static_cast<double>(++marker_) / 100;
        db_.Connect().Execute("UPDATE Fluid SET Reorder=? WHERE TankNo=?",
                              {marker, std::to_string(tank)});
        c.OnTimer(levlo::kUpdateTimer);
        return c.Values().reorder == marker;
    }
    Strings Row(const std::string& sql) {
        auto row = db_.Connect().QueryRow(sql);
        Strings out;
        for (size_t i = 0; i < row.Size(); ++i) out.push_back(row.GetAt(i));
        return out;
    }
    Strings History() {
        auto db = db_.Connect();
        return levlo_test::HistoryRows(db);
    }
    // Runs the properties dialog with what `edit` does in it, then OK.
    void Properties(CLevloCtrl& c, std::function<void(QWidget&)> edit) {
        support_test::WhenModal([edit](QWidget& d) {
            edit(d);
            levlo_test::Click(d, "id1");
        });
        c.RunMenuCommand(levlo::kCmdProperties);
    }

    levlo_test::CIniFolder ini_;
    platform::ScopedClockOverride clock_{5000000};
    vantor::testing::TempDatabase db_;
    int marker_ = 0;
};

TEST_F(TankDatabaseTest, TheTanksOwnRowWithItsWasteFlag) {
    struct Case {
        int16_t port;
        const char* tip;
        bool waste;
    };
    const Case cases[] = {
        {5, "PC tank: 5\n\nHYDRO 46\nMax: 500.00\nReorder: 30.00\nStop: 10.00\n\nVolume: 100.00",
         false},
        {7, "PC tank: 7\n\nWASTE OIL\nMax: 200.00\nReorder: 150.00\nStop: 180.00\n\nVolume: 40.00",
         true},
        {8, "PC tank: 8\n\nCOOLANT\nMax: 60.00\nReorder: 20.00\nStop: 10.00\n\nVolume: 12.50",
         false},
    };
    for (const Case& cs : cases) {
        auto c = Control(cs.port);
        EXPECT_EQ(c->ToolTipText(), "PC database is offline");
        c->OnTimer(levlo::kUpdateTimer);
        EXPECT_EQ(c->State(), levlo::STATE_VALID) << cs.port;
        EXPECT_EQ(c->ToolTipText(), cs.tip);
        EXPECT_EQ(c->Waste(), cs.waste) << cs.port;
    }
    // A printer-module control reads nothing on the timer.
    CLevloCtrl printer(nullptr);
    printer.SetRPName("QA410");
    printer.OnTimer(levlo::kUpdateTimer);
    EXPECT_EQ(printer.State(), levlo::STATE_OFFLINE);
}

TEST_F(TankDatabaseTest, AMissingRowOrDatabaseIsNotFoundAndTriedAgainAtEveryTick) {
    auto missing = Control(6);
    missing->OnTimer(levlo::kUpdateTimer);
    EXPECT_EQ(missing->State(), levlo::STATE_NOT_FOUND);
    EXPECT_EQ(missing->ToolTipText(), "PC tank [6] is not found");
    db_.Connect().Execute(
        "INSERT INTO Fluid (TankNo,FluidName,Stock,[Max]) VALUES ('6','NEW',1,2)");
    missing->OnTimer(levlo::kUpdateTimer);
    EXPECT_EQ(missing->State(), levlo::STATE_VALID);

    auto c = Control(5);
    ASSERT_TRUE(Tick(*c, 5));
    clock_.AdvanceMs(60000);
    db_.Connect().Execute("ALTER TABLE Fluid RENAME TO FluidGone");
    c->OnTimer(levlo::kUpdateTimer);
    EXPECT_EQ(c->State(), levlo::STATE_NOT_FOUND);
    EXPECT_EQ(c->ToolTipText(), "PC tank [5] is not found");
    db_.Connect().Execute("ALTER TABLE FluidGone RENAME TO Fluid");
    EXPECT_TRUE(Tick(*c, 5));  // the last good read is still over a minute old
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
}

TEST_F(TankDatabaseTest, OnceAMinuteAndAtOnceAfterADoubleClick) {
    auto c = Control(5);
    EXPECT_TRUE(Tick(*c, 5));  // the first tick reads, whatever the clock shows
    EXPECT_FALSE(Tick(*c, 5));
    clock_.AdvanceMs(59999);
    EXPECT_FALSE(Tick(*c, 5));
    clock_.AdvanceMs(1);
    EXPECT_TRUE(Tick(*c, 5));
    QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_TRUE(Tick(*c, 5));
    EXPECT_FALSE(Tick(*c, 5));
}

TEST_F(TankDatabaseTest, WriteBackUpdatesTheRowAndAddsAHistoryRow) {
    auto c = Control(5);
    c->OnTimer(levlo::kUpdateTimer);
    // Stock 100 of 500, -150: bounded to 0, VolumeRemoved -100.00; a quote in the name.
    Properties(*c, [](QWidget& d) {
        support_test::WhenModal([](QWidget& volume) {
            levlo_test::Edit(volume, "id204")->setText("-150");
            levlo_test::Click(volume, "id1");
        });
        levlo_test::Click(d, "id215");
        levlo_test::Edit(d, "id218")->setText("O'Brien's 5W-30');--");
        levlo_test::Edit(d, "id214")->setText("600.456");
        levlo_test::Edit(d, "id216")->setText("35");
        levlo_test::Edit(d, "id217")->setText("12.5");
    });
    EXPECT_EQ(Row("SELECT FluidName,Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo='5'"),
              (Strings{"O'Brien's 5W-30');--", "0", "600.46", "35", "12.5"}));
    EXPECT_EQ(History(), Strings{"5 0 -100 0"});
    EXPECT_DOUBLE_EQ(c->VolumeChange(), -100);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Fluid"), Strings{"5"});

    // Unchanged stock: a history row all the same, both volumes 0.00.
    Properties(*c, [](QWidget&) {});
    // +50 on 0.
    Properties(*c, [](QWidget& d) {
        support_test::WhenModal([](QWidget& volume) {
            levlo_test::Edit(volume, "id204")->setText("50.25");
            levlo_test::Click(volume, "id1");
        });
        levlo_test::Click(d, "id215");
    });
    EXPECT_EQ(History(), (Strings{"5 0 -100 0", "5 0 0 0", "5 50.25 0 50.25"}));
    // The time of each row is the PC's local time.
    const std::string date = Row("SELECT MAX(Date) FROM TankFillingHistory")[0];
    EXPECT_EQ(date.size(), 19u);
    EXPECT_EQ(date.substr(0, 4), levlo::HistoryTime(std::time(nullptr)).substr(0, 4));
    // The other tanks stay as they were.
    EXPECT_EQ(Row("SELECT Stock FROM Fluid WHERE TankNo='50'"), Strings{"50"});
}

// The database service books every dispense relative to the row while the
// dialog is open (here in its callback, as the service does it, and the
// control reads the row under the dialog). OK writes what the user changed
// onto the row as it is then: a dispense booked meanwhile and a level another
// writer set stay, the stock moves by the user's change (bounded to 0 and the
// maximum being written), and the history row tells the change as applied.
// Every row also switches the stop warning sound, which is no change of the tank.
TEST_F(TankDatabaseTest, OkWritesTheUsersChangesOntoTheRowAsItIsNow) {
    struct Case {
        const char* what;
        double dispensed;    // booked while the dialog is open (stock opened at 100)
        const char* other;   // another writer's statement meanwhile, or nullptr
        const char* volume;  // typed into "Add or remove volume", or nullptr
        const char* field;   // a field given `text`, or nullptr
        const char* text;
        const char* row;      // Stock [Max] Reorder [Min] afterwards
        std::string history;  // TankNo VolumeAdded VolumeRemoved StockAfterUpdate
    };
    const char* otherReorder = "UPDATE Fluid SET Reorder=45 WHERE TankNo='5'";
    const Case cases[] = {
        {"only a warning sound", 25, nullptr, nullptr, nullptr, nullptr, "75 500 30 10",
         "5 0 0 75"},
        {"the reorder level", 25, nullptr, nullptr, "id216", "40", "75 500 40 10", "5 0 0 75"},
        {"+100", 25, nullptr, "100", nullptr, nullptr, "175 500 30 10", "5 100 0 175"},
        {"+100 over a maximum lowered to 150", 25, nullptr, "100", "id214", "150", "150 150 30 10",
         "5 75 0 150"},
        {"-150 on 100 that a dispense took to 70", 30, nullptr, "-150", nullptr, nullptr,
         "0 500 30 10", "5 0 -70 0"},
        {"a reorder level another writer set", 25, otherReorder, nullptr, "id217", "12",
         "75 500 45 12", "5 0 0 75"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            auto db = db_.Connect();
            db.Execute("UPDATE Fluid SET Stock=100,[Max]=500,Reorder=30,[Min]=10 WHERE TankNo='5'");
            db.Execute("DELETE FROM TankFillingHistory");
        }
        auto c = Control(5);
        c->OnTimer(levlo::kUpdateTimer);
        ASSERT_DOUBLE_EQ(c->Values().stock, 100);
        Properties(*c, [&](QWidget& d) {
            db_.Connect().Execute("UPDATE Fluid SET Stock=Stock-? WHERE TankNo='5'", {k.dispensed});
            if (k.other) db_.Connect().Execute(k.other);
            c->ForceRead();
            c->OnTimer(levlo::kUpdateTimer);
            levlo_test::EnterChanges(d, k.volume, k.field, k.text);
            d.findChild<QCheckBox*>("id204")->click();
        });
        const Strings row = Row("SELECT Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo='5'");
        EXPECT_EQ(row[0] + " " + row[1] + " " + row[2] + " " + row[3], k.row);
        EXPECT_EQ(History(), Strings{k.history});
        EXPECT_EQ(c->Options().stopWarning, 0u);
        // The control shows what was written.
        EXPECT_DOUBLE_EQ(c->Values().stock, std::stod(row[0]));
        EXPECT_DOUBLE_EQ(c->Values().reorder, std::stod(row[2]));
    }
}

TEST_F(TankDatabaseTest, TheRowTakesAnyNameAsTyped) {
    auto c = Control(5);
    c->OnTimer(levlo::kUpdateTimer);
    platform::MessageBoxRecorder boxes;
    for (const char* name : {"\u041C\u0430\u0441\u043B\u043E \U0001F6E2", "Huile \u00E9 \u00D8"}) {
        SCOPED_TRACE(name);
        Properties(*c, [name](QWidget& d) {
            levlo_test::Edit(d, "id218")->setText(QString::fromUtf8(name));
        });
        EXPECT_EQ(Row("SELECT FluidName FROM Fluid WHERE TankNo='5'"), Strings{name});
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TankDatabaseTest, NothingIsWrittenBeforeTheRowWasReadAndTheRowTakesAnyVolume) {
    auto c = Control(5);
    // Before the first tick: no values to edit, no UPDATE, no history row.
    Properties(*c, [](QWidget& d) {
        EXPECT_FALSE(d.findChild<QWidget*>("id214")->isEnabled());
        d.findChild<QCheckBox*>("id204")->click();  // the stop sound off
    });
    EXPECT_EQ(Row("SELECT FluidName,[Max] FROM Fluid WHERE TankNo='5'"),
              (Strings{"HYDRO 46", "500"}));
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(c->Options().stopWarning, 0u);
    // Read: the row takes volumes a printer module could not keep.
    c->OnTimer(levlo::kUpdateTimer);
    Properties(*c, [](QWidget& d) { levlo_test::Edit(d, "id214")->setText("1500000"); });
    EXPECT_EQ(Row("SELECT [Max] FROM Fluid WHERE TankNo='5'"), Strings{"1500000"});
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(TankDatabaseTest, AFailingUpdateIsShownAndTheRowStaysAsItWas) {
    auto c = Control(5);
    c->OnTimer(levlo::kUpdateTimer);
    db_.Connect().Execute(
        "CREATE TRIGGER NoEdits BEFORE UPDATE ON Fluid BEGIN SELECT RAISE(ABORT,'tank is locked'); "
        "END");
    platform::MessageBoxRecorder boxes;
    Properties(*c, [](QWidget& d) { levlo_test::Edit(d, "id218")->setText("EDITED"); });
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("tank is locked"), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, "Levlo");
    EXPECT_EQ(Row("SELECT FluidName FROM Fluid WHERE TankNo='5'"), Strings{"HYDRO 46"});
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(c->Values().name, "EDITED");  // the control keeps what was edited
}

TEST_F(TankDatabaseTest, AFailingHistoryRowIsLeftOut) {
    auto c = Control(5);
    c->OnTimer(levlo::kUpdateTimer);
    db_.Connect().Execute("DROP TABLE TankFillingHistory");
    platform::MessageBoxRecorder boxes;
    Properties(*c, [](QWidget& d) { levlo_test::Edit(d, "id214")->setText("700"); });
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Row("SELECT [Max] FROM Fluid WHERE TankNo='5'"), Strings{"700"});
}

TEST_F(TankDatabaseTest, ScreenshotOfTheFourPicturesOnTheMonitorBackground) {
    levlo_test::CBackground window;
    window.resize(220, 80);
    struct Shown {
        int16_t port;
        const char* source;
    };
    // A fresh tank with its marks, a waste tank, a tank not found, a printer module offline.
    const Shown shown[] = {{5, "Hubro"}, {7, "Hubro"}, {9, "Hubro"}, {0, "QA410"}};
    std::vector<CLevloCtrl*> controls;
    for (int i = 0; i < 4; ++i) {
        auto* c = new CLevloCtrl(&window);
        c->SetAddress(0x2000);
        c->SetPort(shown[i].port);
        c->SetRPName(shown[i].source);
        c->move(15 + 52 * i, 10);
        if (std::string(shown[i].source) == "Hubro") c->OnTimer(levlo::kUpdateTimer);
        controls.push_back(c);
    }
    EXPECT_EQ(controls[0]->State(), levlo::STATE_VALID);
    EXPECT_EQ(controls[1]->State(), levlo::STATE_VALID);
    EXPECT_TRUE(controls[1]->Waste());
    EXPECT_EQ(controls[2]->State(), levlo::STATE_NOT_FOUND);
    EXPECT_EQ(controls[3]->State(), levlo::STATE_OFFLINE);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(
        controls_test::CheckedScreenshot(window, levlo_test::ScreenshotFolder(), "control_tank"));
}

}  // namespace
