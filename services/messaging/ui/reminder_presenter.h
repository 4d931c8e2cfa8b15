// The reminders offered by the worker, shown one at a time and in order on
// the GUI thread. An offer for a (tank, recipient) that is already waiting or
// open is dropped; without a window (or once detached) there is none to show.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <QPointer>

#include "services/messaging/main_view.h"
#include "services/messaging/reminder.h"
#include "services/messaging/ui/worker_link.h"

class QWidget;

namespace notifex {

class CreminderDlg;

class CQtReminderPresenter final : public IReminderPresenter {
public:
    CQtReminderPresenter(QWidget* owner, IMainView& view, RunOnWorker runOnWorker);
    ~CQtReminderPresenter() override;

    Offer OfferReminder(const CReminderRequest& request) override;  // any thread
    // No more offers; those waiting are dropped.
    void Detach();

    CreminderDlg* OpenDialog() const;  // GUI thread

private:
    using Key = std::pair<std::string, std::string>;  // tank, ContactNo
    void Enqueue(const CReminderRequest& request);
    void ShowNext();

    QWidget* owner_;
    IMainView& view_;
    RunOnWorker runOnWorker_;
    std::mutex mutex_;
    bool attached_ = true;
    std::set<Key> waiting_;
    std::deque<CReminderRequest> queue_;  // GUI thread
    QPointer<CreminderDlg> open_;
};

}  // namespace notifex
