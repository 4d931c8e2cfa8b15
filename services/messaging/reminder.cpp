/*
 * Carries out the operator's answer to a reminder. When the answer is to send, it sends the mail
 * and writes its history row. When reminders are to stop, it then writes the offer's stock text
 * into MessageFlag. Each part opens its own connection. A DbError from either part is logged and
 * returns an outcome that is not done, while sent and sendResult keep whatever the mail step set.
 * The file also formats the SentTime text of the history rows.
 */
#include "services/messaging/reminder.h"

#include <cstdio>

#include "platform/odbc/connection.h"
#include "services/messaging/db_failure.h"
#include "services/messaging/mail.h"
#include "services/messaging/message_history.h"
#include "support/log_writer.h"

namespace notifex {

// Zero-padded to two digits, unlike the probe's stamp: 8:4:9 becomes 08:04:09.
std::string SentTimeText(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

CReminderOutcome RunReminderOk(CServiceContext& context, const CReminderRequest& request,
                               const CReminderAnswer& answer) {
    CReminderOutcome outcome;
    support::LogPrintf('r', "REMINDER: Pressed OK");
    try {
        if (answer.send) {
            const std::tm now = context.localTime();
            platform::odbc::Connection db(context.connectText);
            mail m(context);
            const std::string sentTime = SentTimeText(now);
            support::LogPrintf('r', "REMINDER: Reminder message before sending it m[\r\n%s]",
                               request.text.c_str());
            outcome.sendResult = m.SendMail(request.receiverAddress, "Reminder", request.tankText, request.text);
            // Set right after the mail, so that a failure of the history insert still reports that
            // a mail was tried.
            outcome.sent = true;
            InsertHistory(db, "REMINDER: ",
                          {request.tankText, request.receiverMethod, request.receiverAddress, sentTime,
                           "Reminder", outcome.sendResult == 0 ? "Success" : "Failed"});
            db.Close();
        }
        if (answer.stopReminder) {
            support::LogPrintf('r', "REMINDER: Stopping reminder");
            platform::odbc::Connection db(context.connectText);
            UpdateMessageFlag(db, "REMINDER: ", request.stockText, request.tankText);
            db.Close();
        }
    } catch (const platform::odbc::DbError& e) {
        LogDbFailure("REMINDER: OK", e);
        // Returns before done is set, which keeps the dialog open.
        return outcome;
    }
    outcome.done = true;
    return outcome;
}

}  // namespace notifex
