// reportrender: one report to a PDF file, as the manager would print it, for the tests
// and the benchmarks (not installed).
//
//   reportrender --report StockRpt --out stock.pdf [--files ROOT]... [--connection TEXT]
//                [--start-folder DIR] [--value TEXT | --decimal N | --integer N]...
//                [--period YYYY-MM-DD YYYY-MM-DD] [--limit-text TEXT] [--date YYYY-MM-DD]
//                [--locale NAME] [--language NAME] [--spool-folder DIR] [--figures]
//
// --files adds a folder with commands/ and layouts/ of its own to the built-in ones.
// The values bind to the command's parameters in order; --period sets the header's
// period texts; --date is what "%d" prints (default today). Message boxes of the
// set-up go to stderr. --figures also prints the rows laid out, the seconds of the layout
// pass and of the PDF, the spool's size and the process's peak resident memory, for the
// benchmarks. Exit code 0 when the PDF was written, 1 for a wrong command
// line, 2 when the report failed (its error on stderr).

#include <QGuiApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "manager/reports/layout_pass.h"
#include "manager/reports/report_file_error.h"
#include "manager/reports/report_files.h"
#include "manager/reports/report_output.h"
#include "manager/reports/report_painter.h"
#include "manager/reports/report_setup.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/error_box.h"
#include "manager/shell/manager_context.h"
#include "platform/odbc/db_error.h"
#include "platform/ui/message_box.h"

namespace {

using namespace manager::reports;

struct CArguments {
    std::string report;
    std::string out;
    std::vector<std::string> roots;
    std::string connection = "DSN=VantorDB";
    std::string startFolder = ".";
    std::string spoolFolder;
    CRunParameters run;
    QDate date = QDate::currentDate();
    QLocale locale = QLocale::system();
    std::string language = "English";
    QDate periodStart, periodEnd;
    bool figures = false;
};

int Usage(const std::string& problem) {
    std::cerr << "reportrender: " << problem << "\n"
              << "usage: reportrender --report NAME --out FILE.pdf [--files ROOT]... "
                 "[--connection TEXT] [--start-folder DIR] [--value TEXT | --decimal N | "
                 "--integer N]... [--period START END] [--limit-text TEXT] [--date YYYY-MM-DD] "
                 "[--locale NAME] [--language NAME] [--spool-folder DIR] [--figures]\n";
    return 1;
}

bool ParseDate(const char* text, QDate& date) {
    date = QDate::fromString(QString::fromUtf8(text), Qt::ISODate);
    return date.isValid();
}

bool Parse(int argc, char** argv, CArguments& args, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&](const char*& value) {
            if (i + 1 >= argc) {
                problem = option + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (option == "--figures") {
            args.figures = true;
            continue;
        }
        const char* value = nullptr;
        if (!next(value)) return false;
        if (option == "--report") {
            args.report = value;
        } else if (option == "--out") {
            args.out = value;
        } else if (option == "--files") {
            args.roots.emplace_back(value);
        } else if (option == "--connection") {
            args.connection = value;
        } else if (option == "--start-folder") {
            args.startFolder = value;
        } else if (option == "--spool-folder") {
            args.spoolFolder = value;
        } else if (option == "--value") {
            args.run.values.emplace_back(std::string(value));
        } else if (option == "--decimal" || option == "--integer") {
            char* end = nullptr;
            errno = 0;
            if (option == "--decimal") {
                const double number = std::strtod(value, &end);
                args.run.values.emplace_back(number);
            } else {
                const long number = std::strtol(value, &end, 10);
                if (number < INT32_MIN || number > INT32_MAX) errno = ERANGE;
                args.run.values.emplace_back(static_cast<int32_t>(number));
            }
            if (*value == '\0' || *end != '\0' || errno != 0) {
                problem = option + " takes a number, not '" + value + "'";
                return false;
            }
        } else if (option == "--period") {
            const char* end = nullptr;
            if (!next(end) || !ParseDate(value, args.periodStart) ||
                !ParseDate(end, args.periodEnd)) {
                problem = "--period takes two dates YYYY-MM-DD";
                return false;
            }
        } else if (option == "--limit-text") {
            args.run.limitText = value;
        } else if (option == "--date") {
            if (!ParseDate(value, args.date)) {
                problem = "--date takes a date YYYY-MM-DD";
                return false;
            }
        } else if (option == "--locale") {
            args.locale = QLocale(QString::fromUtf8(value));
        } else if (option == "--language") {
            args.language = value;
        } else {
            problem = "unknown option " + option;
            return false;
        }
    }
    if (args.report.empty() || args.out.empty()) {
        problem = "--report and --out are needed";
        return false;
    }
    return true;
}

// The process's peak resident memory (VmHWM) in kB; 0 when /proc does not say.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintError(const manager::CErrorInfo& error) {
    std::cerr << error.number << "\n" << error.source << "\n" << error.description << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    InstallReportFonts();

    CArguments args;
    std::string problem;
    if (!Parse(argc, argv, args, problem)) return Usage(problem);
    if (args.periodStart.isValid()) {
        const CPeriod period = MakePeriod(args.periodStart, args.periodEnd, args.locale);
        args.run.startText = period.startText;
        args.run.endText = period.endText;
    }
    platform::SetMessageBoxHook([](std::string_view text, std::string_view caption, unsigned) {
        std::cerr << "box [" << caption << "]: " << text << "\n";
        return platform::IDOK;
    });

    try {
        CReportFiles files = CReportFiles::BuiltIn();
        for (const std::string& root : args.roots) files.AddRoot(root);
        manager::CManagerContext context =
            manager::CManagerContext::ForStartFolder(args.startFolder);
        context.SetLanguageName(args.language);

        CReportJob job;
        job.layout = files.Layout(args.report);
        job.command = files.Command(job.layout.command);
        job.run = args.run;
        job.connectionText = args.connection;
        job.locale = args.locale;
        job.date = args.date;
        job.spoolFolder = args.spoolFolder;
        job.setup = RunReportSetup(job.layout, context, job.run, job.locale);
        CPassProgress done;
        const auto layoutStart = std::chrono::steady_clock::now();
        const std::shared_ptr<const CRenderedReport> report = RunLayoutPass(
            job, std::stop_token(), [&done](const CPassProgress& progress) { done = progress; });
        const double layoutSeconds = SecondsSince(layoutStart);
        const auto pdfStart = std::chrono::steady_clock::now();
        WritePdf(*report, QString::fromStdString(args.out));
        const double pdfSeconds = SecondsSince(pdfStart);
        std::cout << "pages: " << report->PageCount() << "\n";
        if (args.figures) {
            std::cout << "rows: " << done.rows << "\nlayout seconds: " << layoutSeconds
                      << "\npdf seconds: " << pdfSeconds
                      << "\nspool bytes: " << report->spool->Bytes()
                      << "\npeak resident kB: " << PeakResidentKb() << "\n";
        }
        return 0;
    } catch (const CReportFileError& error) {
        std::cerr << error.what() << "\n";
    } catch (const manager::CDataError& error) {
        PrintError(error.Info());
    } catch (const platform::odbc::DbError& error) {
        PrintError(manager::ErrorFromDbError(error, {}));
    }
    return 2;
}
