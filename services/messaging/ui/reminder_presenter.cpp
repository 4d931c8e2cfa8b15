/*
 * Queues reminder offers from any thread and shows them one dialog at a time on the GUI thread.
 * OfferReminder dedupes by tank text and contact number under the mutex, then posts Enqueue
 * through the main view. ShowNext opens a dialog only when none is open; the dialog's finished
 * signal frees its key and shows the next.
 */
#include "services/messaging/ui/reminder_presenter.h"

#include "services/messaging/ui/reminder_dlg.h"

namespace notifex {

CQtReminderPresenter::CQtReminderPresenter(QWidget* owner, IMainView& view, RunOnWorker runOnWorker)
    : owner_(owner), view_(view), runOnWorker_(std::move(runOnWorker)) {}

CQtReminderPresenter::~CQtReminderPresenter() { Detach(); }

IReminderPresenter::Offer CQtReminderPresenter::OfferReminder(const CReminderRequest& request) {
    std::lock_guard lock(mutex_);
    if (!attached_) return Offer::NoWindow;
    // Insertion fails for a pair already queued or open, so a repeat offer returns AlreadyWaiting
    // until that dialog finishes.
    if (!waiting_.insert({request.tankText, request.contactNo}).second) return Offer::AlreadyWaiting;
    view_.PostToGui([this, request] { Enqueue(request); });
    return Offer::Queued;
}

void CQtReminderPresenter::Detach() {
    std::lock_guard lock(mutex_);
    attached_ = false;
    waiting_.clear();
}

CreminderDlg* CQtReminderPresenter::OpenDialog() const { return open_; }

void CQtReminderPresenter::Enqueue(const CReminderRequest& request) {
    queue_.push_back(request);
    ShowNext();
}

void CQtReminderPresenter::ShowNext() {
    if (open_ || queue_.empty()) return;
    CReminderRequest request = std::move(queue_.front());
    queue_.pop_front();
    auto* dialog = new CreminderDlg(request, runOnWorker_, owner_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open_ = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [this, key = Key{request.tankText, request.contactNo}] {
        {
            std::lock_guard lock(mutex_);
            waiting_.erase(key);
        }
        open_ = nullptr;
        ShowNext();
    });
    dialog->show();
}

}  // namespace notifex
