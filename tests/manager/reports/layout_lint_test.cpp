// The layout lint, over every layout file (the built-in ones and the tests'): each
// control inside its section and the report's width; each text box's field found
// (ignoring case) in the row set it reads, on the report database; each text id in the
// language file the build made; the set-up order naming labels with something to set;
// every label's language text whole in its box.

#include <gtest/gtest.h>

#include <set>

#include "manager/reports/report_connection.h"
#include "manager/reports/report_painter.h"
#include "manager/shell/manager_context.h"
#include "platform/odbc/language_file.h"
#include "platform/text/ascii.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

std::vector<std::string> AllLayouts() {
    return Files().LayoutNames();
}

// The columns of the command's two levels, taken from a run that stops before its rows.
struct CColumns : CRecordingSink {
    std::stop_source stop;
    void OnColumns(const std::vector<std::string>& parents,
                   const std::vector<std::string>& rows) override {
        CRecordingSink::OnColumns(parents, rows);
        stop.request_stop();
    }
};

bool HasColumn(const std::vector<std::string>& columns, const std::string& field) {
    return platform::odbc::FindColumn(columns, field) >= 0;
}

class LayoutLintTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutLintTest, ControlsLieInsideTheirSectionsAndTheReport) {
    const CReportLayout& layout = Files().Layout(GetParam());
    for (const CSection& section : layout.sections) {
        for (const CControl& control : section.controls) {
            EXPECT_LE(control.left + control.width, layout.width)
                << section.name << " " << control.name;
            EXPECT_LE(control.top + control.height, section.height)
                << section.name << " " << control.name;
        }
    }
    const int paperWidth = layout.landscape ? kA4LongSide : kA4ShortSide;
    const int paperHeight = layout.landscape ? kA4ShortSide : kA4LongSide;
    EXPECT_LE(layout.marginLeft + layout.width, paperWidth) << "the report is wider than A4";
    int fixed = layout.marginTop + layout.marginBottom;
    for (CSectionKind kind :
         {CSectionKind::ReportHeader, CSectionKind::PageHeader, CSectionKind::PageFooter}) {
        fixed += layout.FindSection(kind)->height;
    }
    EXPECT_LT(fixed, paperHeight) << "no room for rows on page 1";
}

TEST_P(LayoutLintTest, EveryFieldIsInTheRowsItReads) {
    const CReportLayout& layout = Files().Layout(GetParam());
    const CReportCommand* command = Files().FindCommand(layout.command);
    ASSERT_NE(command, nullptr) << layout.command;
    EXPECT_EQ(layout.IsGrouped(), command->IsGrouping());
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CColumns columns;
    CCommandExecutor(*command).Run(connection, BindRunValues(*command, AnyValues(*command)),
                                   columns, columns.stop.get_token());
    for (const CSection& section : layout.sections) {
        const bool parent =
            section.kind == CSectionKind::GroupHeader || section.kind == CSectionKind::GroupFooter;
        for (const CControl& control : section.controls) {
            if (control.kind != CControlKind::TextBox) continue;
            if (parent || !command->IsGrouping()) {
                EXPECT_TRUE(command->IsParentLevel(control.level))
                    << control.name << " reads " << control.level;
            } else {
                EXPECT_TRUE(command->IsChildLevel(control.level))
                    << control.name << " reads " << control.level;
            }
            EXPECT_TRUE(
                HasColumn(parent ? columns.parentColumns : columns.rowColumns, control.field))
                << control.name << ": no field '" << control.field << "' in " << control.level;
        }
    }
}

TEST_P(LayoutLintTest, EveryTextIdIsInTheLanguageFile) {
    const CReportLayout& layout = Files().Layout(GetParam());
    const platform::odbc::LanguageFile language(std::string(VANTOR_DIST_DIR) + "/lang.lan");
    std::vector<std::pair<std::string, int>> ids = {{"caption", layout.captionId}};
    for (const CSection& section : layout.sections) {
        for (const CControl& control : section.controls) {
            if (control.textId) ids.emplace_back(control.name, *control.textId);
        }
    }
    for (const auto& [what, id] : ids) {
        EXPECT_TRUE(language.Lookup("HUBROM", "ID", "English", int64_t{id}).Found())
            << what << ": " << id;
    }
}

TEST_P(LayoutLintTest, TheSetUpOrderNamesLabelsWithATextToSet) {
    const CReportLayout& layout = Files().Layout(GetParam());
    for (const std::string& name : layout.setupOrder) {
        const CControl* control = layout.FindControl(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->kind, CControlKind::Label) << name;
        EXPECT_TRUE(control->textId || control->runText != CRunText::None) << name;
    }
    // Every label with a text id or a run text is set, in the order listed once.
    for (const CSection& section : layout.sections) {
        for (const CControl& control : section.controls) {
            if (control.kind != CControlKind::Label ||
                (!control.textId && control.runText == CRunText::None))
                continue;
            EXPECT_EQ(std::count_if(layout.setupOrder.begin(), layout.setupOrder.end(),
                                    [&](const std::string& n) {
                                        return platform::EqualsNoCase(n, control.name);
                                    }),
                      1)
                << control.name;
        }
    }
    // The pictures the set-up loads have an image to go to.
    EXPECT_NE(layout.FindPicture(CPicture::HeadLogo), nullptr);
    EXPECT_NE(layout.FindPicture(CPicture::FootLogo), nullptr);
}

// The language columns of the built language file: each language it ships.
std::vector<std::string> ShippedLanguages() {
    const platform::odbc::LanguageFile file(std::string(VANTOR_DIST_DIR) + "/lang.lan");
    platform::odbc::Connection connection = file.Open();
    std::vector<std::string> languages;
    platform::odbc::ResultSet columns =
        connection.Query("SELECT name FROM pragma_table_info('HUBROM') WHERE name <> 'ID'");
    while (columns.Next()) languages.push_back(columns.GetAt(0));
    return languages;
}

// Boxes narrower than every text their id has in the windows and reports that share it,
// even in the narrow face: the painter cuts these headings, whichever text the id has.
const std::set<std::pair<std::string, std::string>> kNarrowerThanEveryText = {
    {"OilByGradesPeriodic", "Label2"},  // 2080 "Reel number:" in 1000 twips (1022 narrow)
};

// Every text a label takes from the language file, in every language the file ships, prints
// whole in its box as the painter draws it: in its face, or where that is missing in the
// narrow face. A heading the painter has to cut ("Tank nu") is an id whose text is some
// window's, not one every user of the id can print.
TEST_P(LayoutLintTest, EveryLanguageTextFitsItsLabel) {
    manager_test::EnsureApplication();
    const CReportLayout& layout = Files().Layout(GetParam());
    const manager_test::CManagerFixture folder;
    const std::vector<std::string> languages = ShippedLanguages();
    ASSERT_FALSE(languages.empty());
    for (const std::string& language : languages) {
        manager::CManagerContext context = folder.Context();
        context.SetLanguageName(language);
        const CReportSetup setup = RunReportSetup(layout, context, {});
        for (const CSection& section : layout.sections) {
            for (const CControl& control : section.controls) {
                if (control.kind != CControlKind::Label || !control.textId ||
                    kNarrowerThanEveryText.count({layout.report, control.name}))
                    continue;
                const QString text = QString::fromStdString(setup.LabelText(control));
                const CFittedText fitted = FitText(text, control.font, control.width);
                EXPECT_FALSE(fitted.cut)
                    << language << ": " << control.name << " (" << *control.textId << ") \""
                    << text.toStdString() << "\" is cut in its box to \""
                    << fitted.text.toStdString() << "\"";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutLintTest, ::testing::ValuesIn(AllLayouts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
