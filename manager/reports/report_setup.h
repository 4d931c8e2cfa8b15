#pragma once
// The set-up every rendering of a report runs before its rows are laid out, in the
// system's six steps: page orientation; the window icon from "..\Company.ico"; the
// window caption; the head logo; the labels' texts in the layout's set-up order (texts
// by id from the language file, and the run's period and limit texts); the foot logo of
// the orientation. A step that fails shows one error box and ends the set-up: the steps
// after it leave their design state (English texts, empty pictures). Runs on the GUI
// thread, where its boxes are modal.

#include <QImage>
#include <map>
#include <string>

#include "manager/reports/report_layout.h"
#include "manager/reports/run_parameters.h"

namespace manager {
class CManagerContext;
}

namespace manager::reports {

struct CReportSetup {
    bool landscape = false;
    std::string caption;                            // the window caption
    QImage icon;                                    // null: the window's default icon
    std::map<std::string, std::string> labelTexts;  // the labels the set-up gave a text
    std::map<std::string, QImage> pictures;         // by image control name
    bool failed = false;                            // a step failed (its box was shown)

    // The text a label prints: the set-up's, else its design text.
    const std::string& LabelText(const CControl& label) const;
};

CReportSetup RunReportSetup(const CReportLayout& layout, const CManagerContext& context,
                            const CRunParameters& run, const QLocale& locale = QLocale::system());

}  // namespace manager::reports
