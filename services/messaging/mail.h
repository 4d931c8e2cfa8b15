// The object through which every mail of the messaging service leaves: the
// contact pass, the scheduled messages, the reminder and the settings
// dialog's test mail each build one for one piece of work.
#pragma once

#include <string>

#include "platform/odbc/connection.h"
#include "services/messaging/service_context.h"
#include "services/messaging/settings_file.h"

namespace notifex {

// Result codes of the mail back-end.
enum MailResult : int {
    kMailSent = 0,
    kMailBoxBusy = 1,
    kMailBoxUnavailable = 2,
    kMailClientNotPermitted = 3,
    kMailCaughtException = 4,
    kMailUnknownError = 9,
    kMailParameterWrong = 10,
    kMailCredentialsWrong = 11,
};

class mail {
public:
    explicit mail(CServiceContext& context);
    virtual ~mail() = default;

    // Reads the server settings and the subject for the kind ("Test",
    // "Continuos", "Reminder" or an alert type) from the INI file, decodes the
    // password, counts the attempt, calls the back-end, logs the result under
    // its code and returns the code unchanged (0: sent).
    int SendMail(const std::string& recipient, const std::string& kind, const std::string& tank,
                 const std::string& body);

    // The contact pass of one tank and alert type: mails the recipients whose
    // first alert is due, records each mail in MessageHistory, offers
    // reminders, and writes the alert type into the tank's MessageFlag.
    // 2: no recipient, or no connection for the history rows; otherwise the
    // status of the last recipient (0 sent or nothing to do, another code a
    // failed mail). A pass during which the service stops handles no further
    // recipient and writes no flag. Throws DbError when the database fails
    // elsewhere.
    virtual int RetriveContact(int tankNumber, const std::string& alertType, const std::string& method);
    // The last contact pass was cut by the service's stop: it wrote no flag.
    bool StoppedInPass() const { return m_stoppedInPass; }

protected:
    // The pass's second query: the recipients' rows, which may be fewer than
    // its count found when recipients were deleted in between.
    virtual platform::odbc::ResultSet QueryContacts(platform::odbc::Connection& pass,
                                                    const platform::odbc::Params& key);

    CServiceContext& m_context;
    SettingsFile m_settings;
    std::string m_iniPath;
    int m_status = 0;
    int m_tankNo = 0;
    std::string m_tankNoText;
    std::string m_contactNoText;
    std::string m_alertType;
    std::string m_method;
    std::string m_address;
    bool m_stoppedInPass = false;
};

// MessageFlag of the tank ("" when there is no such tank).
std::string ReadMessageFlag(const std::string& connectText, const std::string& tankText);

// One of Stock, Min, Reorder, Max, ArtikelNumber and FluidName of the tank;
// an empty value reads as the tank number. Another column throws MsgError.
std::string ReadFluidColumn(const std::string& connectText, int tankNumber, const std::string& column);

struct CAlertFigures {
    std::string fluidName, partNumber, max, reorder, min, stock;
};

// The alert mail's text: greeting and name, the message, the fluid, the
// levels in litres, the stock and the site's signature.
std::string AlertText(const std::string& greeting, const std::string& recipientName,
                      const std::string& message, const CAlertFigures& figures,
                      const std::string& siteName, const std::string& siteAddress,
                      const std::string& siteArea);

// The subject of a mail of the kind: the kinds compare exactly.
std::string MailSubject(SettingsFile& settings, const std::string& kind, const std::string& tank);

}  // namespace notifex
