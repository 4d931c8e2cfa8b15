// Scheduled messages: once per clock minute the recipients with AlertType
// "CONT" are walked; a due e-mail recipient gets the tank's figures by mail
// (recorded in MessageHistory), a due "WEB" recipient an upload of its tank.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/row.h"
#include "services/messaging/service_context.h"

namespace notifex {

class CContinuousCheck {
public:
    // Checks every clock minute since the last one checked (at most 60), each
    // once: a late tick still sends, two ticks in one minute send once. The
    // first call, the first after Restart and one after the clock went back
    // check their own minute only. A minute counts as checked once its
    // scheduled rows were read. Throws DbError: a failure before that leaves
    // the minute to the next call, one after it ends the minute's pass; the
    // next call goes on with the minutes not yet checked. A stopping service
    // begins no further minute or row.
    void OnMinuteTick(CServiceContext& context);
    // Messaging paused and started again: the minutes in between are not sent.
    void Restart() { lastMinute_.reset(); }

    // One pass over the scheduled recipients at the given local time.
    void Pass(CServiceContext& context, const std::tm& time);

private:
    static std::vector<platform::odbc::Row> ReadScheduledRows(CServiceContext& context);
    void Walk(CServiceContext& context, const std::vector<platform::odbc::Row>& rows, const std::tm& time);

    struct HourCount {
        int hours = 0;
        int minutes = 0;
    };
    std::optional<long long> lastMinute_;
    std::map<int, HourCount> hourly_;  // by ContactNo
};

// Composes, sends and records one scheduled mail; a tank that is gone is
// logged and skipped.
void SendContinuousMail(CServiceContext& context, const std::string& tank, const std::string& address,
                        const std::string& name, const std::string& message);

// The scheduled mail's text (other labels than the alert's, no units).
std::string ContinuousText(const std::string& greeting, const std::string& recipientName,
                           const std::string& message, const std::string& fluidName,
                           const std::string& partNumber, const std::string& max,
                           const std::string& reorder, const std::string& min, const std::string& stock,
                           const std::string& siteName, const std::string& siteAddress,
                           const std::string& siteArea);

}  // namespace notifex
