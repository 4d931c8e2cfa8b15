#pragma once
// What the report commands' tests put in the place of the dialogs and the report
// windows: dialogs answered from a script, writing down what was asked, and a viewer
// writing down what it was asked to show.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manager/reports/dialogs/parameter_dialogs.h"
#include "manager/reports/window/report_viewer.h"

namespace reports_test {

using namespace manager::reports;

// Answers each dialog with the next scripted answer for it, or, when the script holds
// none, with the standing answer for its kind (Picked, Period, Limit); nothing (Cancel)
// when a showing is scripted as cancelled.
class CScriptedDialogs final : public IParameterDialogs {
public:
    std::optional<CDialogAnswer> Ask(CInputDialog dialog) override;

    // The next showing of `dialog` ends with Cancel.
    void CancelNext(CInputDialog dialog) { script.push_back({dialog, std::nullopt}); }
    void AnswerNext(CInputDialog dialog, CDialogAnswer answer) {
        script.push_back({dialog, std::move(answer)});
    }

    std::string picked = "%";
    std::string limit = "100";
    CPeriod period = MakePeriod(QDate(2024, 3, 1), QDate(2024, 3, 31),
                                QLocale(QLocale::Swedish, QLocale::Sweden));
    std::deque<std::pair<CInputDialog, std::optional<CDialogAnswer>>> script;
    std::vector<CInputDialog> asked;
    // Runs before each answer (a test may fail the load here).
    std::function<void(CInputDialog)> onAsk;
};

class CRecordingViewer final : public IReportViewer {
public:
    void ShowReport(const std::string& report, const CRunParameters& run) override {
        shown.push_back({report, run});
    }
    std::vector<std::pair<std::string, CRunParameters>> shown;
};

}  // namespace reports_test
