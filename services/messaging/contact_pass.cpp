// mail::RetriveContact, the contact pass of one tank and alert type, and the
// readers of Fluid it composes the alert text with.

#include <array>
#include <optional>

#include "platform/odbc/connection.h"
#include "platform/text/ascii.h"
#include "services/messaging/db_failure.h"
#include "services/messaging/mail.h"
#include "services/messaging/message_history.h"
#include "services/messaging/reminder.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace notifex {

namespace {

// A first alert mail goes out from these states, or on a change between the two alerts.
bool FirstMailDue(const std::string& flag, const std::string& alertType) {
    // Example: flag "REORDER" with alert type "STOP" is a change, so a mail is due. Flag "REORDER"
    // with alert type "REORDER" means the first mail went in an earlier pass, so this returns
    // false and the row goes to the reminder branch.
    return flag == "LevelOK" || flag.empty() || flag == "FILLED" || flag == "EMPTIED" ||
           (flag == "REORDER" && alertType == "STOP") || (flag == "STOP" && alertType == "REORDER");
}

}  // namespace

// Opens its own connection on each call. A tank with no Fluid row gives an empty flag, which
// FirstMailDue treats as due.
std::string ReadMessageFlag(const std::string& connectText, const std::string& tankText) {
    platform::odbc::Connection db(connectText);
    support::LogPrintf('s', "Mail-SR: SELECT MessageFlag FROM Fluid WHERE TankNo='%s'", tankText.c_str());
    const auto row = db.QueryFirstRow("SELECT MessageFlag FROM Fluid WHERE TankNo=?", {tankText});
    return row ? row->Get("MessageFlag") : std::string();
}

// The column name is checked against the six Fluid columns, because a column cannot be a bound
// parameter and must be spliced into the SQL text. Any other name throws MsgError before a
// connection is opened.
std::string ReadFluidColumn(const std::string& connectText, int tankNumber, const std::string& column) {
    static constexpr std::array<const char*, 6> kColumns{"Stock", "Min", "Reorder", "Max",
                                                         "ArtikelNumber", "FluidName"};
    const char* name = nullptr;
    for (const char* c : kColumns) {
        // name is set to the list's own literal, so the SQL is built from that constant and never
        // from the caller's text.
        if (column == c) name = c;
    }
    if (!name) throw support::MsgError("f[ReadFluidColumn] t[Not a tank column] c[" + column + "]");
    const std::string tankText = std::to_string(tankNumber);
    platform::odbc::Connection db(connectText);
    support::LogPrintf('s', "Mail-SD: SELECT %s FROM Fluid WHERE TankNo='%s'", name, tankText.c_str());
    // The value is taken by position, column 0, because the query selects only that column.
    const auto row = db.QueryFirstRow(std::string("SELECT ") + name + " FROM Fluid WHERE TankNo=?", {tankText});
    const std::string value = row ? row->GetAt(0) : std::string();
    return value.empty() ? tankText : value;
}

// Lines are joined with CRLF, and the four levels get an " L" unit, unlike ContinuousText.
std::string AlertText(const std::string& greeting, const std::string& recipientName,
                      const std::string& message, const CAlertFigures& f, const std::string& siteName,
                      const std::string& siteAddress, const std::string& siteArea) {
    return greeting + " " + recipientName + "\r\n\r\n" + message + "\r\n\r\nFluid name: " + f.fluidName +
           "\r\nPart number: " + f.partNumber + "\r\n\r\nMaximum capacity: " + f.max + " L" +
           "\r\nReorder level: " + f.reorder + " L" + "\r\nStop level: " + f.min + " L" +
           "\r\n\r\nCurrent stock: " + f.stock + " L" + "\r\n\r\nRegards" + "\r\n" + siteName + "\r\n" +
           siteAddress + "\r\n" + siteArea + "\r\n";
}

// Uses the same three-value key as the count query in RetriveContact (tank, alert type and
// method), so both queries see the same recipients.
platform::odbc::ResultSet mail::QueryContacts(platform::odbc::Connection& pass,
                                              const platform::odbc::Params& key) {
    return pass.Query(
        "SELECT * FROM FluidContacts WHERE TankNo = ? AND AlertType = ? AND NotificationMethod = ?", key);
}

// Sends the alert of one tank and alert type to each matching contact. It counts the contacts,
// walks their rows and composes each text from the Fluid figures and the site settings. It mails
// and records to MessageHistory when FirstMailDue says so, and otherwise may offer a reminder.
// When the pass ends without a stop and with at least one row, MessageFlag is set to the alert
// type. Returns m_status, which is 2 when there is no recipient or the history database cannot be
// opened.
int mail::RetriveContact(int tankNumber, const std::string& alertType, const std::string& method) {
    // Cleared first, so the caller reads the stop state of this pass only.
    m_stoppedInPass = false;
    const std::tm now = m_context.localTime();
    const std::string& connectText = m_context.connectText;
    const std::string tankText = std::to_string(tankNumber);
    platform::odbc::Connection pass(connectText);
    support::LogPrintf('s',
                       "RetriveContact: SELECT COUNT(*) AS mc FROM FluidContacts WHERE TankNo = '%i' AND "
                       "AlertType = '%s' AND NotificationMethod ='%s'",
                       tankNumber, alertType.c_str(), method.c_str());
    // One key serves both queries, and the count bounds the walk below.
    const platform::odbc::Params key{tankText, alertType, method};
    const int count = platform::AtoiValue(pass.QueryRow(
        "SELECT COUNT(*) AS mc FROM FluidContacts WHERE TankNo = ? AND AlertType = ? AND "
        "NotificationMethod = ?",
        key).Get("mc"));
    support::LogPrintf('m', "RetriveContact: Number of [%s] mails to send for tank [%i] is [%i].",
                       alertType.c_str(), tankNumber, count);
    auto noRecipient = [&] {
        support::LogPrintf('i', "RetriveContact: No active recipients fond for tank [%i] alert type [%s].",
                           tankNumber, alertType.c_str());
        m_status = 2;
        return m_status;
    };
    // No rows matched: status 2, and MessageFlag is left as it is.
    if (count <= 0) return noRecipient();

    support::LogPrintf('s',
                       "RetriveContact: SELECT * FROM FluidContacts WHERE TankNo = '%i' AND AlertType = "
                       "'%s' AND NotificationMethod ='%s'",
                       tankNumber, alertType.c_str(), method.c_str());
    platform::odbc::ResultSet rows = QueryContacts(pass, key);
    // The settings reader needs the ini path before the ReadString calls in the loop.
    m_iniPath = m_context.iniPath;
    m_settings.m_iniPath = m_iniPath;
    // One time text for the whole pass: every history row written in it carries the same sent
    // time.
    const std::string sentTime = SentTimeText(now);
    support::LogPrintf('i', "RetriveContact: Date [%s]", sentTime.c_str());

    int handled = 0;
    // At most the counted rows; recipients deleted meanwhile end the pass early.
    while (handled < count && !StopRequested(m_context) && rows.Next()) {
        ++handled;
        bool mailSent = false;
        // Row values go into members, which the history insert, the reminder request and the final
        // UpdateMessageFlag read. After the loop they hold the last handled row.
        m_contactNoText = rows.Get("ContactNo");
        const int contactNo = platform::AtoiValue(m_contactNoText);
        m_tankNoText = rows.Get("TankNo");
        m_tankNo = platform::AtoiValue(m_tankNoText);
        m_alertType = rows.Get("AlertType");
        const int reminder = platform::AtoiValue(rows.Get("Reminder"));
        support::LogPrintf('r', "RetriveContact: TankNo[%i] ContactNo[%i] Reminder is [%i]", tankNumber,
                           contactNo, reminder);
        m_method = rows.Get("NotificationMethod");
        const std::string greeting = m_settings.ReadString(keys::kEMail, keys::kGreeting);
        const std::string recipientName = rows.Get("RecipientName");
        const std::string message = rows.Get("Message");
        CAlertFigures figures;
        // The figures are read by the tankNumber argument and the flag below by the row's TankNo
        // text; both name the same tank because of the WHERE filter. Each read opens its own
        // connection.
        figures.stock = ReadFluidColumn(connectText, tankNumber, "Stock");
        figures.min = ReadFluidColumn(connectText, tankNumber, "Min");
        figures.reorder = ReadFluidColumn(connectText, tankNumber, "Reorder");
        figures.max = ReadFluidColumn(connectText, tankNumber, "Max");
        figures.partNumber = ReadFluidColumn(connectText, tankNumber, "ArtikelNumber");
        figures.fluidName = ReadFluidColumn(connectText, tankNumber, "FluidName");
        const std::string text =
            AlertText(greeting, recipientName, message, figures, m_settings.ReadString(keys::kSite, keys::kName),
                      m_settings.ReadString(keys::kSite, keys::kAddress),
                      m_settings.ReadString(keys::kSite, keys::kArea));
        support::LogPrintf('m', "RetriveContact: Message before sending it m[\r\n%s]", text.c_str());
        m_address = rows.Get("NotificationAddress");
        const std::string organization = rows.Get("RecipientOrganization");
        // Read anew for each contact. This method writes the flag back only after the loop, so the
        // contacts of one pass are tested against the same stored state.
        const std::string flag = ReadMessageFlag(connectText, m_tankNoText);
        support::LogPrintf('m', "RetriveContact: Tank[%s], MessageFlag[%s], Alert type[%s]",
                           m_tankNoText.c_str(), flag.c_str(), m_alertType.c_str());

        if (FirstMailDue(flag, m_alertType)) {
            m_status = SendMail(m_address, m_alertType, m_tankNoText, text);
            const char* status = m_status == 0 ? "Success" : "Failed";
            // Held in an optional so that a failure to open can be caught apart from the insert.
            // That failure ends the whole pass with status 2 and MessageFlag not updated, so the
            // remaining contacts get nothing in this pass.
            std::optional<platform::odbc::Connection> history;
            try {
                history.emplace(connectText);
            } catch (const platform::odbc::DbError& e) {
                support::LogPrintf('*', "RetriveContact: OpenDb Update message history-> c[%d] t[%s] s[%s] -> FAILED",
                                   e.ReturnCode(), OneLine(e.Text()).c_str(), OneLine(e.SqlState()).c_str());
                m_status = 2;
                return m_status;
            }
            // An insert failure is only logged: the mail has already gone, and the pass goes on
            // with the next contact.
            try {
                InsertHistory(*history, "RetriveContact: ",
                              {m_tankNoText, m_method, m_address, sentTime, m_alertType, status});
            } catch (const platform::odbc::DbError& e) {
                support::LogPrintf('*',
                                   "RetriveContact: INSERT INTO MessageHistory %s Address[%s]-> ExecuteSQL: "
                                   "c[%d] t[%s] s[%s] -> FAILED",
                                   status, m_address.c_str(), e.ReturnCode(), OneLine(e.Text()).c_str(),
                                   OneLine(e.SqlState()).c_str());
            }
            history->Close();
            // The result logged here is that of SendMail, not that of the history insert.
            if (m_status == 0) {
                support::LogPrintf('m',
                                   "RetriveContact: Update message history for tank[%s], message[%s] to [%s]. "
                                   "-> SUCCESS",
                                   m_tankNoText.c_str(), m_alertType.c_str(), m_address.c_str());
            } else {
                support::LogPrintf('*',
                                   "RetriveContact: Update message history for tank[%s], message[%s] to [%s]. "
                                   "-> FAILED",
                                   m_tankNoText.c_str(), m_alertType.c_str(), m_address.c_str());
            }
            mailSent = true;
        }

        // There are three cases. A reminder contact that just got its first mail gets no reminder
        // yet. A reminder contact whose first mail went earlier may get one. Any other contact
        // gets none.
        if (reminder == 1 && mailSent) {
            support::LogPrintf('r', "RetriveContact: First alert mail(s) for TankNo[%s] ContactNo[%i] -> NO_REMINDER",
                               m_tankNoText.c_str(), contactNo);
        } else if (reminder == 1) {
            support::LogPrintf('r',
                               "RetriveContact: First alert mail(s) for TankNo[%s] ContactNo[%i] has been sent "
                               "before -> SEND_REMINDER",
                               m_tankNoText.c_str(), contactNo);
            // Only a standing REORDER or STOP flag leads to a reminder. With any other flag
            // nothing is offered, and m_status keeps its value.
            if (flag == "REORDER" || flag == "STOP") {
                support::LogPrintf('r', "RetriveContact: Starting [%s] reminder for TankNo[%s] ContactNo[%i]",
                                   flag.c_str(), m_tankNoText.c_str(), contactNo);
                // Stock is read again here, so the request carries the level at the time of the
                // offer.
                CReminderRequest request{m_tankNoText, m_alertType, organization, text, m_address, m_method,
                                         ReadFluidColumn(connectText, tankNumber, "Stock"), m_contactNoText};
                using Offer = IReminderPresenter::Offer;
                // A context with no reminder presenter counts as no window.
                const Offer offer = m_context.reminders ? m_context.reminders->OfferReminder(request)
                                                        : Offer::NoWindow;
                if (offer == Offer::AlreadyWaiting) {
                    support::LogPrintf('r', "RetriveContact: Reminder for TankNo[%s] ContactNo[%i] is already "
                                            "waiting -> DROPPED",
                                       m_tankNoText.c_str(), contactNo);
                } else if (offer == Offer::NoWindow) {
                    support::LogPrintf('r', "RetriveContact: No window for the reminder of TankNo[%s] "
                                            "ContactNo[%i] -> CANCEL",
                                       m_tankNoText.c_str(), contactNo);
                }
                // The answer comes later, on its own: for this pass it counts as a Cancel.
                m_status = 0;
            }
        } else {
            support::LogPrintf('r', "RetriveContact: Reminder for TankNo[%s] ContactNo[%i] -> NO_REMINDER",
                               m_tankNoText.c_str(), contactNo);
            m_status = 0;
        }
    }
    rows.Close();
    if (StopRequested(m_context)) {
        // Not run to its end (a mail the abort cut, or recipients left): the
        // flag stays, so that after the restart the alert goes out again.
        m_stoppedInPass = true;
        support::LogPrintf('.',
                           "RetriveContact: Service stopped during the [%s] pass for tank [%i] -> MessageFlag "
                           "not updated",
                           alertType.c_str(), tankNumber);
        // Returns the status of the last handled contact, with the flag untouched.
        pass.Close();
        return m_status;
    }
    // count was positive but the rows query returned none, as when contacts were removed between
    // the two queries. This is treated as no recipient, and the flag is left untouched.
    if (handled == 0) return noRecipient();

    support::LogPrintf('m', "RetriveContact: Updating MessageFlag to [%s] for tank [%s]", m_alertType.c_str(),
                       m_tankNoText.c_str());
    // m_alertType is the last row's AlertType, which equals alertType through the filter. Once the
    // flag equals the alert type, FirstMailDue is false for this type until the flag changes.
    UpdateMessageFlag(pass, "RetriveContact: ", m_alertType, m_tankNoText);
    pass.Close();
    return m_status;
}

}  // namespace notifex
