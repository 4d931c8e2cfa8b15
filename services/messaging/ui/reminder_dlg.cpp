/*
 * Builds a fixed-size reminder dialog from one CReminderRequest and runs its OK work on the
 * worker. The constructor lays out read-only labels, the alert text and two check boxes. OnOK
 * snapshots the ticks, disables the controls and hands RunReminderOk to runOnWorker_. The
 * continuation that job returns calls Finish on the GUI thread, and only if the dialog still
 * exists. Finish reports the mail result, then either re-enables the controls or accepts.
 */
#include "services/messaging/ui/reminder_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace notifex {

CreminderDlg::CreminderDlg(CReminderRequest request, RunOnWorker runOnWorker, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_request(std::move(request)),
      runOnWorker_(std::move(runOnWorker)) {
    setObjectName("136");
    setWindowTitle("Notifex Alert");
    // Every geometry below goes through du.Rect, which maps a dialog-unit rectangle for this
    // widget to pixels.
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 292, 207).size());

    auto* group = new QGroupBox("Message", this);
    group->setGeometry(du.Rect(6, 3, 214, 196));
    auto label = [&](const char* text, QRect where) {
        auto* l = new QLabel(text, this);
        l->setGeometry(where);
        return l;
    };
    label("Reciver:", du.Rect(11, 12, 40, 8));
    label("Tank Number:", du.Rect(11, 36, 49, 8));
    label("Cause:", du.Rect(11, 47, 30, 8));
    auto value = [&](int id, const std::string& text, QRect where) {
        auto* l = label("", where);
        l->setObjectName(QString::number(id));
        l->setText(QString::fromStdString(text));
        // Plain text makes request fields show literally, never interpreted as rich text.
        l->setTextFormat(Qt::PlainText);
    };
    // Address and organization share one label, on two lines of its 19-unit height.
    value(1037, m_request.receiverAddress + "\r\n" + m_request.organization, du.Rect(60, 12, 157, 19));
    value(1038, m_request.tankText, du.Rect(60, 36, 100, 8));
    value(1039, m_request.cause, du.Rect(60, 47, 101, 8));
    auto* text = new QPlainTextEdit(this);
    text->setObjectName("1040");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The request text uses CRLF line ends; converting them gives one line break per CRLF in the
    // editor.
    text->setPlainText(QString::fromStdString(m_request.text).replace("\r\n", "\n"));
    text->setGeometry(du.Rect(7, 59, 204, 138));

    m_send = new QCheckBox("Send", this);
    m_send->setObjectName("1035");
    m_send->setGeometry(du.Rect(224, 119, 40, 10));
    m_stopReminder = new QCheckBox("Stop reminder", this);
    m_stopReminder->setObjectName("1036");
    m_stopReminder->setGeometry(du.Rect(224, 136, 64, 10));
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("1013");
    // With auto-default off on both buttons, Return on a focused button is not taken as a click;
    // it reaches keyPressEvent instead.
    ok_->setAutoDefault(false);
    ok_->setGeometry(du.Rect(224, 168, 50, 14));
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("2");
    cancel_->setAutoDefault(false);
    cancel_->setGeometry(du.Rect(224, 186, 50, 14));
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void CreminderDlg::keyPressEvent(QKeyEvent* event) {
    // The dialog's own OK command: closes, nothing sent or stopped.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CreminderDlg::OnOK() {
    // Read before the controls are disabled, so the answer holds the ticks as they were at the
    // click.
    const CReminderAnswer answer{m_send->isChecked(), m_stopReminder->isChecked()};
    // Disabled while the worker runs, so OK or Cancel can't be pressed again mid-job; Finish
    // re-enables them only when outcome.done is false.
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, cancel_, m_send, m_stopReminder}) w->setEnabled(false);
    // The QPointer becomes null if the dialog is deleted before the worker answers, which turns
    // the continuation into a no-op.
    QPointer<CreminderDlg> self(this);
    // The request is copied into the job, so the worker never reads the dialog's m_request.
    runOnWorker_([self, request = m_request, answer](CServiceContext& context) -> GuiContinuation {
        const CReminderOutcome outcome = RunReminderOk(context, request, answer);
        return [self, outcome] {
            if (self) self->Finish(outcome);
        };
    });
}

void CreminderDlg::Finish(const CReminderOutcome& outcome) {
    if (outcome.sent) {
        // The mail was tried: the operator learns its result whatever the
        // database did after it, and OK again does not mail a second time.
        m_send->setChecked(false);
        // A sendResult of 0 counts as sent; any other value is shown as a failure.
        if (outcome.sendResult == 0) {
            platform::MessageBox("Reminder have been sent", "Information",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
        } else {
            platform::MessageBox("Reminder could not be sent", "Information",
                                 platform::MB_OK | platform::MB_ICONERROR);
        }
    }
    if (!outcome.done) {
        // A database failure: the dialog stays, OK tries again what is still ticked.
        for (QWidget* w : std::initializer_list<QWidget*>{ok_, cancel_, m_send, m_stopReminder}) w->setEnabled(true);
        return;
    }
    // Accepting emits finished, which the presenter uses to free this request's key and show the
    // next one.
    accept();
}

}  // namespace notifex
