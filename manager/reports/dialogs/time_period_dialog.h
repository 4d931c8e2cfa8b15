#pragma once
// The period dialog: two date pickers with a calendar, from a week before today to
// today when it loads. OK writes the period: txtStartDate (the start date in the user's
// short date form), txtEndDate (the end date with 23:59:59 in the user's date and time
// form) and beside them the values the commands bind. A start after the end is taken
// as it is. Escape does nothing here; Cancel and the frame's close button cancel.

#include <QDate>
#include <QLocale>
#include <functional>

#include "manager/reports/dialogs/parameter_dialog.h"
#include "manager/reports/run_parameters.h"

class QDateEdit;

namespace manager::reports {

struct CPeriodDialogOptions {
    QLocale locale = QLocale::system();
    std::function<QDate()> today = [] { return QDate::currentDate(); };
};

class CTimePeriodDialog final : public CParameterDialog {
public:
    CTimePeriodDialog(const CManagerContext& context, CPeriodDialogOptions options = {});

    // The period of the last OK.
    const CPeriod& Period() const { return period_; }
    const std::string& txtStartDate() const { return period_.startText; }
    const std::string& txtEndDate() const { return period_.endText; }
    QDateEdit& StartPicker() const { return *start_; }
    QDateEdit& EndPicker() const { return *end_; }

protected:
    void Load() override;
    void Unload() override {}
    QWidget& Input() const override;
    bool Confirm() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPeriodDialogOptions options_;
    QDateEdit* start_;
    QDateEdit* end_;
    CPeriod period_;
};

}  // namespace manager::reports
