#pragma once
// The reports' data files: the command catalogue (commands/*.json) and the layouts
// (layouts/*.json). The manager's own are built in as Qt resources under ":/reports";
// tests and reportrender add folders of their own laid out the same way.
//
//   CReportFiles files = CReportFiles::BuiltIn();
//   const CReportCommand& command = files.Command("StockByTank");
//   const CReportLayout& layout = files.Layout("StockRpt");

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manager/reports/report_command.h"
#include "manager/reports/report_layout.h"

namespace manager::reports {

class CReportFiles {
public:
    // The files built into the program. A bad built-in file raises CReportFileError
    // (the layout lint and the catalogue tests keep that from ever shipping).
    static const CReportFiles& BuiltIn();

    // Adds "<root>/commands/*.json" and "<root>/layouts/*.json" (either may be missing).
    // A file whose name differs from the name it holds, or a name already present,
    // raises CReportFileError.
    void AddRoot(const std::string& root);
    void AddCommand(CReportCommand command, const std::string& fileName);
    void AddLayout(CReportLayout layout, const std::string& fileName);

    // By name, without regard to case; nullptr when absent.
    const CReportCommand* FindCommand(std::string_view name) const;
    const CReportLayout* FindLayout(std::string_view report) const;
    // As Find*, but an unknown name raises CReportFileError.
    const CReportCommand& Command(std::string_view name) const;
    const CReportLayout& Layout(std::string_view report) const;

    std::vector<std::string> CommandNames() const;
    std::vector<std::string> LayoutNames() const;

private:
    static std::string Key(std::string_view name);

    std::map<std::string, CReportCommand> commands_;
    std::map<std::string, CReportLayout> layouts_;
};

}  // namespace manager::reports
