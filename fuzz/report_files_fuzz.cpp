// The reports' command and layout files on any bytes: a file is either refused with a
// CReportFileError that names it, or loaded into a command or a layout that keeps what
// the loader promises (markers and parameters agree, groupings have their columns and
// an order, sections in their order, set-up names that are labels, no negative sizes).
//
// Input: one byte choosing the loader (odd: layout), then the file's bytes.

#include <QByteArray>
#include <QRegularExpression>
#include <string>

#include "fuzz/fuzz_support.h"
#include "manager/reports/command_executor.h"
#include "manager/reports/report_command.h"
#include "manager/reports/report_file_error.h"
#include "manager/reports/report_layout.h"
#include "manager/reports/sql_text.h"
#include "platform/text/ascii.h"

namespace {

using namespace manager::reports;

void CheckCommand(const CReportCommand& command) {
    const CSqlShape shape = ScanSql(command.statement);
    FUZZ_CHECK(shape.markers.size() == command.parameters.size(), "markers and parameters differ");
    FUZZ_CHECK(!shape.doubleQuoted && !shape.secondStatement && !shape.unterminated,
               "a refused statement was loaded");
    FUZZ_CHECK(IsQuery(shape), "a statement that is no query was loaded");
    for (const CCommandParameter& parameter : command.parameters) {
        FUZZ_CHECK(parameter.size > 0, "a parameter without a size");
    }
    if (!command.IsGrouping()) return;
    FUZZ_CHECK(!command.groupColumns.empty(), "a grouping without group columns");
    const std::string text = CCommandExecutor(command).RunText(true);
    // The run's own top-level ORDER BY (not one inside a comment or a literal) starts with
    // one term per group column, each naming it: by its name or as a table's column of
    // that name, compared as SQL compares names (without regard to ASCII case).
    const CSqlShape run = ScanSql(text);
    FUZZ_CHECK(run.orderTerms.has_value(), "a grouping that runs without an order");
    static const QRegularExpression term(
        QStringLiteral(R"(^(?:(?:`[^`]+`|\w+)\s*\.\s*)*(`[^`]+`|\w+) COLLATE NOCASE, )"));
    size_t at = *run.orderTerms;
    for (const std::string& column : command.groupColumns) {
        const QRegularExpressionMatch match = term.match(QString::fromStdString(text.substr(at)));
        FUZZ_CHECK(match.hasMatch(), "a group column missing from the order");
        QString name = match.captured(1);
        if (name.startsWith(QLatin1Char('`'))) name = name.mid(1, name.size() - 2);
        FUZZ_CHECK(platform::EqualsNoCase(name.toStdString(), column),
                   "the order names another column than the group column");
        at += static_cast<size_t>(match.captured(0).toStdString().size());
    }
    const std::string replaced =
        ReplaceMarkers(text, ScanSql(text), [](size_t) { return std::string("(SELECT 1)"); });
    FUZZ_CHECK(ScanSql(replaced).markers.empty(), "a marker left after replacing them");
}

void CheckLayout(const CReportLayout& layout) {
    const size_t count = layout.sections.size();
    FUZZ_CHECK(count == 5 || count == 7, "sections of neither form");
    FUZZ_CHECK(layout.sections.front().kind == CSectionKind::ReportHeader &&
                   layout.sections.back().kind == CSectionKind::ReportFooter,
               "sections out of order");
    FUZZ_CHECK(layout.IsGrouped() == (count == 7), "group sections without their partners");
    for (const CSection& section : layout.sections) {
        FUZZ_CHECK(section.height >= 0, "a negative section");
        for (const CControl& control : section.controls) {
            FUZZ_CHECK(
                control.left >= 0 && control.top >= 0 && control.width >= 0 && control.height >= 0,
                "a negative control");
            FUZZ_CHECK(layout.FindControl(control.name) == &control, "a control name used twice");
        }
    }
    for (const std::string& name : layout.setupOrder) {
        const CControl* control = layout.FindControl(name);
        FUZZ_CHECK(control && control->kind == CControlKind::Label, "set-up names no label");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const bool layout = input.Bool();
    const std::vector<uint8_t> rest = input.Rest();
    const QByteArray bytes(reinterpret_cast<const char*>(rest.data()),
                           static_cast<qsizetype>(rest.size()));
    // Any statement text, whatever the file, must scan without fault.
    ScanSql(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    try {
        if (layout) {
            CheckLayout(ParseLayoutFile(bytes, "F.json"));
        } else {
            CheckCommand(ParseCommandFile(bytes, "F.json"));
        }
    } catch (const CReportFileError& error) {
        FUZZ_CHECK(std::string(error.what()).rfind("F.json: ", 0) == 0,
                   "an error that names no file");
    }
    return 0;
}
