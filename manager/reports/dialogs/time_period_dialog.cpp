/*
 * Adds two date pickers to the shared grid: the start picker at (0, 1), and the end picker with
 * its own label and hint on row 1. Each load resets the pickers to the week that ends today. Today
 * comes from the options, so the caller can supply it. OK always passes and turns the two dates
 * into a CPeriod with the options' locale. Escape is swallowed.
 */
#include "manager/reports/dialogs/time_period_dialog.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include "manager/shell/form_support.h"

namespace manager::reports {
namespace {

constexpr int kDaysInAWeek = 7;

QDateEdit* MakePicker(const char* name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setCalendarPopup(true);
    // As the labels beside the pickers say.
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return picker;
}

}  // namespace

CTimePeriodDialog::CTimePeriodDialog(const CManagerContext& context, CPeriodDialogOptions options)
    : CParameterDialog(context, DesignOf(CInputDialog::TimePeriod)), options_(std::move(options)) {
    start_ = MakePicker("picStartDate", this);
    start_->setToolTip(QStringLiteral("Click arrow button to show calendar."));
    end_ = MakePicker("picEndDate", this);
    auto* endLabel = WithTextId(new QLabel(QStringLiteral("End time:"), this), 1454);
    endLabel->setObjectName("label2");
    endLabel->setBuddy(end_);
    auto* endHint = WithTextId(new QLabel(QStringLiteral("YYYY-MM-DD"), this), 1453);
    endHint->setObjectName("Label3");
    Prompt().setBuddy(start_);
    Grid().addWidget(start_, 0, 1);
    Grid().addWidget(endLabel, 1, 0);
    Grid().addWidget(end_, 1, 1);
    Grid().addWidget(endHint, 1, 2);
}

void CTimePeriodDialog::Load() {
    // The base load runs first (icon, texts, focus on the start picker). The dates are set on
    // every load, so the empty Unload is enough for a Cancel to reset them.
    CParameterDialog::Load();
    const QDate today = options_.today();
    // With a today that is the 15th, the start is the 8th and the end the 15th.
    start_->setDate(today.addDays(-kDaysInAWeek));
    end_->setDate(today);
}

QWidget& CTimePeriodDialog::Input() const {
    return *start_;
}

bool CTimePeriodDialog::Confirm() {
    // The order of the dates is not checked: a start after the end goes into the period as it is.
    period_ = MakePeriod(start_->date(), end_->date(), options_.locale);
    return true;
}

void CTimePeriodDialog::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed before QDialog's handler, which would call reject. Cancel and the frame's
    // close button still reach reject.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    CParameterDialog::keyPressEvent(event);
}

}  // namespace manager::reports
