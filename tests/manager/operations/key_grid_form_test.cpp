// What the presets and the work-order forms share: a line the database refused when the
// user left it is never dropped by Update without a word; a line added through the grid
// is named by the identity the database gave it, on both databases.

#include "manager/operations/key_grid_form.h"

#include <functional>
#include <tuple>

#include "manager/operations/manage_jobs.h"
#include "manager/operations/manage_presets.h"
#include "tests/manager/operations/operations_fixture.h"

namespace {

using operations_test::Click;
using operations_test::GridColumn;
using operations_test::OperationsTest;

struct RefusedLineCase {
    const char* name;
    std::function<std::unique_ptr<manager::CKeyGridForm>(manager::CManagerContext&)> open;
    const char* lines;    // two lines of key "K": line 1 then line 2
    const char* refuse;   // a trigger that refuses one value of the edited column
    int section;          // the edited column in the grid
    const char* typed;    // the value refused
    const char* shown;    // how the grid shows it
    const char* stored;   // the edited column of both lines, as stored
    const char* caption;  // the grid's report
};

class ManagerKeyGridRefusedLine : public OperationsTest,
                                  public ::testing::WithParamInterface<RefusedLineCase> {
protected:
    // Edit, the value typed into line 1, line 2 made current: the grid stores line 1 as it
    // is left, the trigger refuses it, the report shows.
    void EditAndLeaveLine(manager::CKeyGridForm& form) {
        const RefusedLineCase& c = GetParam();
        Click(form, "cmdEdit");
        auto& lines = form.Data().Lines();
        form.Grid().setCurrentIndex(lines.index(0, c.section));
        ASSERT_TRUE(lines.setData(lines.index(0, c.section), c.typed));
        form.Grid().setCurrentIndex(lines.index(1, c.section));
    }
    std::string Stored() { return Rows(GetParam().stored); }
    std::string LastCaption() const {
        return boxes_.Count() == 0 ? std::string() : boxes_.Boxes().back().caption;
    }
};

TEST_P(ManagerKeyGridRefusedLine, UpdateShowsItAgainStoresItOnceTakenAndCancelDropsIt) {
    const RefusedLineCase& c = GetParam();
    db_.Execute(c.lines);
    const std::string before = Stored();
    db_.Execute(c.refuse);
    auto form = c.open(context_);
    EditAndLeaveLine(*form);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(LastCaption(), c.caption);

    // Update: the line is tried again, reported again and made current; nothing else
    // happens and the form goes on editing with the edit shown.
    Click(*form, "cmdUpdate");
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(LastCaption(), c.caption);
    EXPECT_NE(boxes_.Boxes().back().text.find("refused"), std::string::npos)
        << boxes_.Boxes().back().text;
    EXPECT_EQ(form->Grid().currentIndex().row(), 0);
    EXPECT_TRUE(form->EditFlag());
    EXPECT_TRUE(Shown(*form, "cmdUpdate"));
    EXPECT_TRUE(form->Grid().Editing());
    EXPECT_EQ(GridColumn(*form, c.section).front(), c.shown);
    EXPECT_EQ(Stored(), before);

    // Cancel drops the edit, in the database and on screen.
    Click(*form, "cmdCancel");
    EXPECT_FALSE(form->EditFlag());
    EXPECT_EQ(Stored(), before);
    EXPECT_NE(GridColumn(*form, c.section).front(), c.shown);

    // Left refused once more; the database takes it now: Update stores it and ends the edit.
    EditAndLeaveLine(*form);
    ASSERT_EQ(boxes_.Count(), 3u);
    db_.Execute("DROP TRIGGER Refuse");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(boxes_.Count(), 3u) << boxes_.Boxes().back().text;
    EXPECT_FALSE(form->EditFlag());
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_NE(Stored(), before);
    EXPECT_EQ(GridColumn(*form, c.section).front(), c.shown);
}

template <class Form>
std::unique_ptr<manager::CKeyGridForm> OpenAs(manager::CManagerContext& context) {
    return operations_test::OpenForm<Form>(context);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ManagerKeyGridRefusedLine,
    ::testing::Values(
        RefusedLineCase{
            "Presets", OpenAs<manager::CManagePresets>,
            "INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume, Function, Info) "
            "VALUES ('K', '1', '1', 10, 1, ''), ('K', '2', '1', 20, 1, '')",
            "CREATE TRIGGER Refuse BEFORE UPDATE ON PresetsPerCode WHEN NEW.Volume = 99 BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END",
            3, "99", "99",
            "SELECT group_concat(Volume, '/') FROM (SELECT Volume FROM PresetsPerCode ORDER BY "
            "ReelNo)",
            "On grid changed"},
        RefusedLineCase{
            "WorkOrders", OpenAs<manager::CManageJobsByjob>,
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES "
            "('K', '1', 'OIL-1', 100, 0, 0), ('K', '2', 'OIL-1', 50, 0, 0)",
            "CREATE TRIGGER Refuse BEFORE UPDATE ON JobNumber WHEN NEW.AllocVol = 99 BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END",
            3, "99", "99,000",
            "SELECT group_concat(AllocVol, '/') FROM (SELECT AllocVol FROM JobNumber ORDER BY "
            "LineNo)",
            "Work order line"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line added through the grid gets its row identity from the database as it is stored
// (SQLite's rowid, a server's invisible rowid column). The grid keeps it, so the line
// changed again before a Refresh is found and stored; another PC's change of that line
// meanwhile is kept, or is the conflict when it touched the same value.
struct AddedLineCase {
    const char* name;
    std::function<std::unique_ptr<manager::CKeyGridForm>(manager::CManagerContext&)> open;
    const char* line;       // the key's line 1
    const char* newLine;    // typed into the add-row line's column 1
    int section;            // the column changed again
    const char* typed;      // its new value
    const char* meanwhile;  // another PC's statement on the new line before that, or nothing
    const char* stored;     // the key's lines afterwards, in line order
    const char* expected;
    const char* conflictCaption;  // the grid's report of the conflict, or nothing
    const char* conflictText;     // and how its text begins
};

void PrintTo(const AddedLineCase& c, std::ostream* os) {
    *os << c.name;
}

class ManagerKeyGridAddedLine
    : public OperationsTest,
      public ::testing::WithParamInterface<std::tuple<vantor::testing::DbKind, AddedLineCase>> {
protected:
    ManagerKeyGridAddedLine() : OperationsTest(std::get<0>(GetParam())) {}
};

TEST_P(ManagerKeyGridAddedLine, IsChangedAgainBeforeARefresh) {
    const AddedLineCase& c = std::get<1>(GetParam());
    db_.Execute(c.line);
    auto form = c.open(context_);
    Click(*form, "cmdEdit");
    auto& lines = form->Data().Lines();
    // The add-row line, typed into and left: stored.
    form->Grid().setCurrentIndex(lines.index(1, 1));
    ASSERT_TRUE(lines.setData(lines.index(1, 1), c.newLine));
    form->Grid().setCurrentIndex(lines.index(0, 1));
    ASSERT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    ASSERT_EQ(form->Data().Child().RecordCount(), 2);
    EXPECT_FALSE(form->Data().Child().IsNewRow(1));

    if (c.meanwhile) db_.Execute(c.meanwhile);
    form->Grid().setCurrentIndex(lines.index(1, c.section));
    ASSERT_TRUE(lines.setData(lines.index(1, c.section), c.typed));
    form->Grid().setCurrentIndex(lines.index(0, c.section));
    if (c.conflictCaption) {
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, c.conflictCaption);
        EXPECT_EQ(boxes_.Boxes()[0].text.rfind(c.conflictText, 0), 0u) << boxes_.Boxes()[0].text;
        EXPECT_TRUE(form->EditFlag());
    } else {
        EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
        Click(*form, "cmdUpdate");
        EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
        EXPECT_FALSE(form->EditFlag());
    }
    EXPECT_EQ(Rows(c.stored), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ManagerKeyGridAddedLine,
    ::testing::Combine(
        vantor::testing::kBothDatabases,
        ::testing::Values(
            AddedLineCase{"Presets", OpenAs<manager::CManagePresets>,
                          "INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume) "
                          "VALUES ('K', '1', '1', 10)",
                          "2", 3, "12,5", nullptr,
                          "SELECT ReelNo, TankNo, Volume FROM PresetsPerCode ORDER BY ReelNo",
                          "1|1|10;2|(null)|12.5", nullptr, nullptr},
            AddedLineCase{"PresetsBesideAnotherPcsTank", OpenAs<manager::CManagePresets>,
                          "INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume) "
                          "VALUES ('K', '1', '1', 10)",
                          "2", 3, "12,5",
                          "UPDATE PresetsPerCode SET TankNo = '9' WHERE ReelNo = '2'",
                          "SELECT ReelNo, TankNo, Volume FROM PresetsPerCode ORDER BY ReelNo",
                          "1|1|10;2|9|12.5", nullptr, nullptr},
            AddedLineCase{"PresetsAfterAnotherPcsVolume", OpenAs<manager::CManagePresets>,
                          "INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume) "
                          "VALUES ('K', '1', '1', 10)",
                          "2", 3, "12,5", "UPDATE PresetsPerCode SET Volume = 3 WHERE ReelNo = '2'",
                          "SELECT ReelNo, TankNo, Volume FROM PresetsPerCode ORDER BY ReelNo",
                          "1|1|10;2|(null)|3", "On grid changed",
                          "Error code [-2147217864]\r\n\r\n"},
            AddedLineCase{"WorkOrders", OpenAs<manager::CManageJobsByjob>,
                          "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol) VALUES ('K', "
                          "'1', 'OIL-1', 100)",
                          "2", 3, "50", nullptr,
                          "SELECT LineNo, PartNo, AllocVol FROM JobNumber ORDER BY LineNo",
                          "1|OIL-1|100;2|(null)|50", nullptr, nullptr},
            AddedLineCase{"WorkOrdersAfterAnotherPcsVolume", OpenAs<manager::CManageJobsByjob>,
                          "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol) VALUES ('K', "
                          "'1', 'OIL-1', 100)",
                          "2", 3, "50", "UPDATE JobNumber SET AllocVol = 7 WHERE LineNo = '2'",
                          "SELECT LineNo, PartNo, AllocVol FROM JobNumber ORDER BY LineNo",
                          "1|OIL-1|100;2|(null)|7", "Work order line",
                          "The database did not store the line - ErrorCode[-2147217864]\r\n\r\n"})),
    [](const auto& info) {
        return std::string(vantor::testing::DbKindText(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

}  // namespace
