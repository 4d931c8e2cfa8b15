// Scheduled messages: once per clock minute the recipients with AlertType
// "CONT" are walked; a due e-mail recipient gets the tank's figures by mail
// (recorded in MessageHistory), a due "WEB" recipient an upload of its tank.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "services/messaging/service_context.h"

namespace notifex {

class CContinuousCheck {
public:
    // Checks every clock minute since the last one checked (at most 60), each
    // once: a late tick still sends, two ticks in one minute send once. The
    // first call, the first after Restart and one after the clock went back
    // check their own minute only. Throws DbError; the minutes not yet
    // checked are then checked at the next call.
    void OnMinuteTick(CServiceContext& context);
    // Messaging paused and started again: the minutes in between are not sent.
    void Restart() { lastMinute_.reset(); }

    // One pass over the scheduled recipients at the given local time.
    void Pass(CServiceContext& context, const std::tm& time);

private:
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
