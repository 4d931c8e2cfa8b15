/*
 * Helpers the report tests share: the report files (built-in plus the tests' own folder), one
 * report database per process, builders for jobs, parameter values and logo pictures, a sink that
 * records what an executor streams, readers of rendered pages and PDF text, and a count of deleted
 * spool files still held open. Files() and Database() are built on first call and then reused, so
 * MakeJob and RecordRun read the same instances. CRecordingSink turns each streamed callback into
 * a text line in arrival order, and ExpectEvents checks those lines against expected lists.
 */
#include "tests/manager/reports/report_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "manager/reports/report_connection.h"
#include "tests/fixtures/odbcdb/run_shell.h"

namespace reports_test {

std::string TestFilesRoot() {
    return std::string(VANTOR_SOURCE_DIR) + "/tests/manager/reports/files";
}

const CReportFiles& Files() {
    // The lambda runs once, on the first call; AddRoot after BuiltIn adds the test folder's files
    // to the built-in ones.
    static const CReportFiles files = [] {
        CReportFiles all = CReportFiles::BuiltIn();
        all.AddRoot(TestFilesRoot());
        return all;
    }();
    return files;
}

const vantor::testing::ReportDatabase& Database() {
    // Allocated with new and not deleted here, so the database stays usable until the process
    // ends, whatever order statics are destroyed in.
    static const auto* database = new vantor::testing::ReportDatabase();
    return *database;
}

CReportJob MakeJob(const std::string& report, std::vector<CParameterValue> values) {
    CReportJob job;
    job.layout = Files().Layout(report);
    job.command = Files().Command(job.layout.command);
    job.run.values = std::move(values);
    job.connectionText = Database().ConnectionText();
    // A fixed locale and date keep printed numbers and dates the same whatever the machine's
    // settings or clock.
    job.locale = QLocale(QLocale::Swedish, QLocale::Sweden);
    job.date = QDate(2024, 6, 3);
    return job;
}

void PutLogos(const std::string& startFolder) {
    // One pixel to 5 twips: the pictures' proportions are their boxes'. Pale, so that the
    // page labels drawn over the foot logo stay readable, as a workshop's logo would be.
    const struct {
        const char* file;
        QSize size;
        const char* text;
        Qt::Alignment align;
    } logos[] = {
        {"Headlogo.bmp", QSize(610, 225), "Head logo", Qt::AlignCenter},
        {"FotlogoP.bmp", QSize(2030, 150), "Foot logo", Qt::AlignRight | Qt::AlignVCenter},
        {"FotlogoL.bmp", QSize(2920, 150), "Foot logo", Qt::AlignRight | Qt::AlignVCenter}};
    for (const auto& logo : logos) {
        QImage picture(logo.size, QImage::Format_RGB32);
        picture.fill(QColor(220, 232, 245));
        QPainter painter(&picture);
        painter.setPen(QColor(40, 90, 160));
        QFont font(QStringLiteral("Liberation Sans"));
        // Text height is a third of the picture's height: 75 pixels for the head logo, 50 for the
        // foot logos.
        font.setPixelSize(logo.size.height() / 3);
        font.setBold(true);
        painter.setFont(font);
        // A 20-pixel inset on each side keeps right-aligned text off the picture's edge.
        painter.drawText(QRect(QPoint(), logo.size).adjusted(20, 0, -20, 0), logo.align,
                         QString::fromLatin1(logo.text));
        painter.end();
        // ASSERT_TRUE in a void helper returns only from PutLogos: the remaining logos are
        // skipped, but the calling test goes on unless it checks for a fatal failure.
        ASSERT_TRUE(picture.save(QString::fromStdString(startFolder + "/" + logo.file), "BMP"))
            << logo.file;
    }
}

std::vector<CParameterValue> AnyValues(const CReportCommand& command) {
    std::vector<CParameterValue> values;
    for (const CCommandParameter& parameter : command.parameters) {
        switch (parameter.type) {
            case CParameterType::Text:
                values.emplace_back(std::string("%"));
                break;
            case CParameterType::Timestamp:
                // values.size() counts every parameter before this one, not just timestamps:
                // (Timestamp, Timestamp) gets the March start then end, but (Text, Timestamp,
                // Timestamp) gets the end then the start.
                values.emplace_back(
                    std::string(values.size() % 2 ? "2024-03-31 23:59:59" : "2024-03-01 00:00:00"));
                break;
            case CParameterType::Decimal:
                values.emplace_back(0.0);
                break;
            case CParameterType::Int32:
                values.emplace_back(int32_t{0});
                break;
        }
    }
    return values;
}

std::string Show(const platform::odbc::Row& row, size_t column) {
    // NULL prints as "(null)", so it stays distinct from an empty value, which prints as nothing.
    return row.IsNullAt(column) ? "(null)" : row.GetAt(column);
}

std::string ShowRow(const platform::odbc::Row& row) {
    std::string text;
    // Columns are joined with "|" and no leading separator; "WO100", NULL, "4" gives
    // "WO100|(null)|4".
    for (size_t i = 0; i < row.Size(); ++i) text += (i ? "|" : "") + Show(row, i);
    return text;
}

void CRecordingSink::OnColumns(const std::vector<std::string>& parents,
                               const std::vector<std::string>& rowNames) {
    parentColumns = parents;
    rowColumns = rowNames;
}

void CRecordingSink::OnGroupStart(const platform::odbc::Row& parent) {
    events.push_back("start " + ShowRow(parent));
}

void CRecordingSink::OnRow(const platform::odbc::Row& row) {
    // Rows are counted even when keepEvents is false, so a long run can be counted without storing
    // its lines; group starts and ends are always recorded.
    ++rows;
    if (keepEvents) events.push_back("row " + ShowRow(row));
}

void CRecordingSink::OnGroupEnd(const platform::odbc::Row& parent) {
    events.push_back("end " + ShowRow(parent));
}

CRecordingSink RecordRun(const CReportCommand& command,
                         const std::vector<CParameterValue>& values) {
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CRecordingSink sink;
    // EXPECT rather than ASSERT: a failed run still returns the sink with whatever it recorded.
    EXPECT_TRUE(CCommandExecutor(command).Run(connection, BindRunValues(command, values), sink))
        << command.name;
    return sink;
}

void ExpectEvents(const CRecordingSink& sink, const std::vector<std::string>& events,
                  const std::optional<std::vector<std::string>>& groups) {
    // Only counts are compared, so order is not checked and unlisted events pass; an event listed
    // twice must occur exactly twice.
    for (const std::string& event : events) {
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), event),
                  std::count(events.begin(), events.end(), event))
            << event;
    }
    if (!groups) return;
    std::vector<std::string> starts;
    // rfind at position 0 is a prefix test, keeping only the "start " lines in their streamed
    // order.
    std::copy_if(sink.events.begin(), sink.events.end(), std::back_inserter(starts),
                 [](const std::string& event) { return event.rfind("start ", 0) == 0; });
    EXPECT_EQ(starts, *groups);
}

std::vector<CDisplayItem> PageItems(const CRenderedReport& report, int page) {
    return ReadItems(report.spool->ReadPage(page));
}

std::vector<std::string> PageTexts(const CRenderedReport& report, int page) {
    std::vector<std::string> texts;
    for (const CDisplayItem& item : PageItems(report, page)) {
        if (item.kind != CDisplayItem::Kind::Text) continue;
        // A late value comes from the spool instead of item.text, as the printed page shows it.
        texts.push_back(
            (item.lateValue ? report.spool->ReadValue(item.lateValue) : item.text).toStdString());
    }
    return texts;
}

std::string GoldenFolder() {
    return std::string(VANTOR_SOURCE_DIR) + "/tests/manager/reports/golden";
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string PdfText(const std::string& pdf) {
    const vantor::testing::ShellResult text =
        vantor::testing::RunShell("pdftotext -layout '" + pdf + "' -");
    std::string out;
    for (char c : text.output) {
        // Runs of blanks collapse to one; since runs are already one blank, dropping one blank
        // before a newline clears the line end.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    return out;
}

int OpenSpoolFiles(const std::string& folder) {
    int count = 0;
    // Lists this process's descriptors through /proc; returns -1 when that folder cannot be
    // opened.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return -1;
    while (dirent* entry = ::readdir(fds)) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not add a terminator, hence the reserved byte; entries such as "." and
        // ".." fail and are skipped by n <= 0.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<size_t>(n));
        // On Linux, an open file whose name was removed links to its path with " (deleted)"
        // appended; only those under folder + "/" count.
        if (path.rfind(folder + "/", 0) == 0 && path.find("(deleted)") != std::string::npos)
            ++count;
    }
    ::closedir(fds);
    return count;
}

}  // namespace reports_test
