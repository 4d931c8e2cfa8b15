// The reminder dialog: names the recipient, the tank and the cause, shows the
// alert text, and lets the operator send the reminder and stop further ones.
// OK's work runs on the worker; the dialog waits for it with its buttons off
// and stays open after a database failure.
#pragma once

#include <QDialog>

#include "services/messaging/reminder.h"
#include "services/messaging/ui/worker_link.h"

class QCheckBox;
class QPushButton;

namespace notifex {

class CreminderDlg : public QDialog {
public:
    CreminderDlg(CReminderRequest request, RunOnWorker runOnWorker, QWidget* parent = nullptr);

    void OnOK();
    const CReminderRequest& Request() const { return m_request; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Finish(const CReminderOutcome& outcome);

    CReminderRequest m_request;
    RunOnWorker runOnWorker_;
    QCheckBox* m_send;
    QCheckBox* m_stopReminder;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace notifex
