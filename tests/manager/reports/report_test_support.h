#pragma once
// What the reports' tests share: the report files (the built-in ones and the tests' own
// in tests/manager/reports/files), the fixed report database, a job for a report, a
// sink that writes down what the executor streams, and a count of the unnamed spool
// files a process holds open in a folder.

#include <QLocale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/reports/command_executor.h"
#include "manager/reports/display_list.h"
#include "manager/reports/layout_pass.h"
#include "manager/reports/report_files.h"
#include "tests/fixtures/reportdb/report_database.h"

namespace reports_test {

using namespace manager::reports;

// The built-in files and the tests' own.
const CReportFiles& Files();
std::string TestFilesRoot();

// The report database, shared by the tests of one process (it is only read).
const vantor::testing::ReportDatabase& Database();

// A job for a report of Files() on Database(), with the design texts (no set-up run),
// the Swedish locale and a fixed date.
CReportJob MakeJob(const std::string& report, std::vector<CParameterValue> values);

// Writes "Headlogo.bmp", "FotlogoP.bmp" and "FotlogoL.bmp" into a start folder, each
// filling the frame's box of its picture (the head logo 3050 x 1125 twips, the foot logos
// the page's width x 750).
void PutLogos(const std::string& startFolder);

// A value for each parameter of a command that any run takes: "%" for a pattern, a
// timestamp of the report database's March, 0 for a number.
std::vector<CParameterValue> AnyValues(const CReportCommand& command);

// A value or NULL as the tests print them.
std::string Show(const platform::odbc::Row& row, size_t column);
std::string ShowRow(const platform::odbc::Row& row);

// Writes down what an executor streams, one line each: "start k1|k2", "row ...",
// "end k1|k2|sum".
class CRecordingSink : public IRowSink {
public:
    void OnColumns(const std::vector<std::string>& parentColumns,
                   const std::vector<std::string>& rowColumns) override;
    void OnGroupStart(const platform::odbc::Row& parent) override;
    void OnRow(const platform::odbc::Row& row) override;
    void OnGroupEnd(const platform::odbc::Row& parent) override;

    std::vector<std::string> parentColumns, rowColumns, events;
    size_t rows = 0;
    bool keepEvents = true;
};

// Runs a command on Database() with the values, as a report's pass runs it.
CRecordingSink RecordRun(const CReportCommand& command, const std::vector<CParameterValue>& values);

// Each of `events` came as many times as it is listed; with `groups`, the groups' start
// events are these, in this order.
void ExpectEvents(const CRecordingSink& sink, const std::vector<std::string>& events,
                  const std::optional<std::vector<std::string>>& groups);

// The items of a page.
std::vector<CDisplayItem> PageItems(const CRenderedReport& report, int page);
// The texts of a page's items, as printed (late values read).
std::vector<std::string> PageTexts(const CRenderedReport& report, int page);

// A text as one word of a shell command line: in single quotes.
std::string Quoted(const std::string& text);

// A PDF file's text as pdftotext -layout gives it, every run of blanks made one and no
// blanks at line ends: what the goldens hold.
std::string PdfText(const std::string& pdf);
std::string GoldenFolder();

// Descriptors of this process open on unnamed files of `folder` (spools).
int OpenSpoolFiles(const std::string& folder);

}  // namespace reports_test
