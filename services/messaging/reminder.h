// Reminders: a recipient who wants them, of a tank still in the alert state
// it was mailed for, is offered one on the PC where the engine runs. The
// contact pass hands the offer over and goes on; the window shows the offers
// one at a time, and the operator's answer (send it, stop reminders) runs on
// the worker.
#pragma once

#include <ctime>
#include <string>

namespace notifex {

struct CServiceContext;

struct CReminderRequest {
    std::string tankText;
    std::string cause;  // the alert type
    std::string organization;
    std::string text;  // the alert text
    std::string receiverAddress;
    std::string receiverMethod;
    std::string stockText;  // the tank's Stock as read when the offer was made
    std::string contactNo;
};

class IReminderPresenter {
public:
    enum class Offer { Queued, AlreadyWaiting, NoWindow };
    virtual ~IReminderPresenter() = default;
    // Called on the worker; never waits for the operator.
    virtual Offer OfferReminder(const CReminderRequest& request) = 0;
};

struct CReminderAnswer {
    bool send = false;
    bool stopReminder = false;
};

struct CReminderOutcome {
    bool done = false;    // false: a database failure (logged); the dialog stays open
    bool sent = false;    // a mail was tried (also when a database failure followed it)
    int sendResult = 0;   // its code
};

// The dialog's OK on the worker: the reminder mail with its history row, then
// the stock figure into MessageFlag when reminders are stopped.
CReminderOutcome RunReminderOk(CServiceContext& context, const CReminderRequest& request,
                               const CReminderAnswer& answer);

// SentTime and history texts: "2024-03-05 08:04:09".
std::string SentTimeText(const std::tm& time);

}  // namespace notifex
