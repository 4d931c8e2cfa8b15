/*
 * Scheduled messaging for recipients with AlertType "CONT". OnMinuteTick turns the clock into
 * minute numbers and, for each minute not yet checked, reads those recipients and has Walk test
 * each row's schedule against that minute's local time. A due EMAIL row goes through
 * SendContinuousMail, which reads the Fluid row, composes and sends the mail and records it in
 * MessageHistory; a due WEB row gets a Probe run for its tank. Hourly schedules keep a counter per
 * ContactNo in hourly_, advanced on every walk. Pass runs one walk at a given time without
 * touching lastMinute_.
 */
#include "services/messaging/continuous_check.h"

#include <vector>

#include "platform/odbc/connection.h"
#include "platform/text/ascii.h"
#include "services/messaging/mail.h"
#include "services/messaging/message_history.h"
#include "services/messaging/probe.h"
#include "services/messaging/reminder.h"
#include "services/messaging/schedule.h"
#include "services/messaging/settings_file.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

// Bounds the catch-up: after a gap of three hours, only the last 60 minutes are checked.
constexpr int kMaxMinutesCaughtUp = 60;

// Gives a minute number counted from the epoch. tm_isdst -1 lets mktime work out daylight saving
// itself, and taking the time by value leaves the caller's copy unchanged.
long long MinuteOf(std::tm time) {
    time.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&time)) / 60;
}

// Turns a minute number back into local time, so each walked minute is tested with its own fields.
std::tm LocalTimeOfMinute(long long minute) {
    const std::time_t at = static_cast<std::time_t>(minute * 60);
    std::tm local{};
    ::localtime_r(&at, &local);
    return local;
}

// The lines of the four calendar kinds, in the order of their tests.
struct KindLines {
    const char* name;        // in the "set to" line
    const char* checks[3];   // after the first, second and third matching field
    const char* address;     // after the last matching field
    const char* trying;      // before the mail
};

const KindLines kYearly{"ONCE A YEAR",
                        {"CONTINUOS: Is it the right month for TankNo[%s]",
                         "CONTINUOS: Is it the right day for TankNo[%s]",
                         "CONTINUOS: Is it the right hour for TankNo[%s]"},
                        "CONTINUOS: NotificationAddress for TankNo[%s] is [%s]",
                        "CONTINUOS: Trying to send ONCE A YEAR email"};
const KindLines kMonthly{"MONTHLY",
                         {"CONTINUOS: Is it the right day for TankNo[%s].",
                          "CONTINUOS: Is it the right hour for TankNo[%s].", nullptr},
                         "CONTINUOS: NotificationAddress for TankNo[%s] is [%s]",
                         "CONTINUOS: Trying to send MONTHLY email."};
const KindLines kWeekly{"Weakly",
                        {"CONTINUOS: Is it the right DAY for TankNo[%s].",
                         "CONTINUOS: Is it the right hour for TankNo[%s].", nullptr},
                        "CONTINUOS: NotificationAddress for TankNo[%s] is [%s].",
                        "CONTINUOS: Trying to send WEEKLY email."};
const KindLines kDaily{"DAILY",
                       {"CONTINUOS: Is it the right hour for TankNo[%s].", nullptr, nullptr},
                       "ContinuousCheck: NotificationAddress for TankNo[%s] is [%s].",
                       "CONTINUOS: Trying to send Daily email"};

}  // namespace

// Uses other labels than AlertText and gives the levels without units.
std::string ContinuousText(const std::string& greeting, const std::string& recipientName,
                           const std::string& message, const std::string& fluidName,
                           const std::string& partNumber, const std::string& max, const std::string& reorder,
                           const std::string& min, const std::string& stock, const std::string& siteName,
                           const std::string& siteAddress, const std::string& siteArea) {
    return greeting + " " + recipientName + "\r\n\r\n" + message + "\r\n\r\nFluid Name: " + fluidName +
           "\r\nPart Number: " + partNumber + "\r\n\r\nMaximum level: " + max + "\r\nReorder level: " + reorder +
           "\r\nStop level: " + min + "\r\n\r\nCurrent level: " + stock + "\r\n\r\nRegards\r\n" + siteName +
           "\r\n" + siteAddress + "\r\n" + siteArea + "\r\n";
}

// One connection serves both the Fluid read and the history insert, and the sent time is taken
// before sending. The history row records method EMAIL and alert type CONT, with Success only when
// SendMail returned 0.
void SendContinuousMail(CServiceContext& context, const std::string& tank, const std::string& address,
                        const std::string& name, const std::string& message) {
    const std::tm now = context.localTime();
    platform::odbc::Connection db(context.connectText);
    support::LogPrintf('s', "Mail: SELECT * FROM Fluid WHERE TankNo='%s'", tank.c_str());
    const auto fluid = db.QueryFirstRow("SELECT * FROM Fluid WHERE TankNo=?", {tank});
    const std::string sentTime = SentTimeText(now);
    // A tank that is missing gets neither a mail nor a history row.
    if (!fluid) {
        support::LogPrintf('*', "CONTINUOS: No tank [%s] for the scheduled message to [%s] -> SKIPPED",
                           tank.c_str(), address.c_str());
        return;
    }
    mail m(context);
    SettingsFile settings(context.iniPath);
    const std::string text = ContinuousText(
        settings.ReadString(keys::kEMail, keys::kGreeting), name, message, fluid->Get("FluidName"),
        fluid->Get("ArtikelNumber"), fluid->Get("Max"), fluid->Get("Reorder"), fluid->Get("Min"),
        fluid->Get("Stock"), settings.ReadString(keys::kSite, keys::kName),
        settings.ReadString(keys::kSite, keys::kAddress), settings.ReadString(keys::kSite, keys::kArea));
    support::LogPrintf('c', "CONTINUOS: Message before sending it m[\r\n%s]", text.c_str());
    const int result = m.SendMail(address, "Continuos", tank, text);
    InsertHistory(db, "CONTINUOS: ",
                  {tank, "EMAIL", address, sentTime, "CONT", result == 0 ? "Success" : "Failed"});
    db.Close();
}

// Example: with lastMinute_ 1000 and now 1003, minutes 1001 to 1003 are checked. With lastMinute_
// 1000 and now 1200, first is max(1001, 1141), so only 1141 to 1200 are checked. With no
// lastMinute_, or one later than now, only now is checked.
void CContinuousCheck::OnMinuteTick(CServiceContext& context) {
    const long long now = MinuteOf(context.localTime());
    long long first = now;
    if (lastMinute_ && *lastMinute_ <= now) first = std::max(*lastMinute_ + 1, now - kMaxMinutesCaughtUp + 1);
    // A stop ends the loop between minutes; lastMinute_ stays at the last minute checked, so the
    // next call picks up the rest.
    for (long long minute = first; minute <= now && !StopRequested(context); ++minute) {
        // A read that throws leaves lastMinute_ at the previous minute, so the next call starts
        // with this minute again.
        const std::vector<platform::odbc::Row> rows = ReadScheduledRows(context);
        // Checked from here on: a failure later in the pass (a history row
        // refused after its mail went) must not send the minute's mails again.
        lastMinute_ = minute;
        Walk(context, rows, LocalTimeOfMinute(minute));
    }
}

// Leaves lastMinute_ alone, but it still advances the hourly counters, since those move on every
// walk.
void CContinuousCheck::Pass(CServiceContext& context, const std::tm& time) {
    Walk(context, ReadScheduledRows(context), time);
}

// All rows are read into memory before the walk, so the database is used only here.
std::vector<platform::odbc::Row> CContinuousCheck::ReadScheduledRows(CServiceContext& context) {
    static constexpr const char* kSql =
        "SELECT * FROM FluidContacts WHERE AlertType='CONT' AND (NOT NotificationMethod = 'DISABLED') "
        "ORDER BY TankNo";
    platform::odbc::Connection db(context.connectText);
    support::LogPrintf('s', "CONTINUOS: %s", kSql);
    return ReadAllRows(db, kSql);
}

void CContinuousCheck::Walk(CServiceContext& context, const std::vector<platform::odbc::Row>& rows,
                            const std::tm& time) {
    int record = 0;
    for (const platform::odbc::Row& row : rows) {
        if (StopRequested(context)) return;
        ++record;
        const std::string contactText = row.Get("ContactNo");
        const std::string tank = row.Get("TankNo");
        const std::string method = row.Get("NotificationMethod");
        const std::string scheduleText = row.Get("TimeSchedule");
        const std::string name = row.Get("RecipientName");
        const std::string message = row.Get("Message");
        const std::string address = row.Get("NotificationAddress");
        support::LogPrintf('c',
                           "CONTINUOS: Record[%d] TankNo[%s] ContactNo[%s] message method[%s] Time schedule[%s]",
                           record, tank.c_str(), contactText.c_str(), method.c_str(), scheduleText.c_str());
        // An empty method is skipped as well as a disabled one.
        if (method == "DISABLED" || method.empty()) {
            support::LogPrintf('c', "CONTINUOS: Messages disabled for TankNo[%s]", tank.c_str());
            continue;
        }
        // By their use below, the fields are month, day or weekday, hour and minute, each of which
        // may be absent.
        const ScheduleFields fields = ParseSchedule(scheduleText);
        const ScheduleKind kind = KindOfSchedule(fields);
        // Methods other than EMAIL and WEB do nothing, even when the row is due.
        auto deliver = [&](const char* trying) {
            if (method == "EMAIL") {
                support::LogPrintf('c', "%s", trying);
                SendContinuousMail(context, tank, address, name, message);
            } else if (method == "WEB") {
                Probe probe(context);
                probe.RunTank(tank);
            }
        };
        // For an hourly schedule, field 3 is the number of hours between mails, compared against a
        // per-contact count of walks. minutes runs up to 59 and then rolls into hours. With a
        // value of 2, a fresh counter sends on its 121st walk; the reset then counts that walk as
        // minute 1, so later mails go every 120th walk. A missing field skips the row and leaves
        // its counter unchanged.
        if (kind == ScheduleKind::Hourly) {
            if (!fields[3]) continue;
            const int contactNo = platform::AtoiValue(contactText);
            const int tankNo = platform::AtoiValue(tank);
            HourCount& count = hourly_[contactNo];
            if (count.hours == *fields[3]) {
                support::LogPrintf('c',
                                   "CONTINUOS: Check TankNo[%i] ContactNo[%i] at hour[%i] MessageAddress[%s] -> "
                                   "CORRECT HOUR",
                                   tankNo, contactNo, count.hours, address.c_str());
                deliver("CONTINUOS: Trying to send by hour(s) email.");
                count = HourCount{};
            }
            if (count.minutes == 59) {
                ++count.hours;
                count.minutes = 0;
            } else {
                support::LogPrintf('c',
                                   "CONTINUOS: Check TankNo[%i] ContactNo[%i] at hour[%i] minutes[%i] -> NOT "
                                   "CORRECT HOUR",
                                   tankNo, contactNo, count.hours, count.minutes);
                ++count.minutes;
            }
            continue;
        }
        // A kind outside these four, other than Hourly, is not sent.
        const KindLines* lines = kind == ScheduleKind::Yearly    ? &kYearly
                                 : kind == ScheduleKind::Monthly ? &kMonthly
                                 : kind == ScheduleKind::Weekly  ? &kWeekly
                                 : kind == ScheduleKind::Daily   ? &kDaily
                                                                 : nullptr;
        if (!lines) continue;
        support::LogPrintf('c', "CONTINUOS: TimeSchedule for TankNo[%s] is set to [%s] -> [%s]", tank.c_str(),
                           scheduleText.c_str(), lines->name);
        // The fields the kind tests, in order; the first that differs ends the row.
        std::vector<std::pair<std::optional<int>, int>> tests;
        if (kind == ScheduleKind::Yearly) tests.push_back({fields[0], time.tm_mon + 1});
        if (kind == ScheduleKind::Yearly || kind == ScheduleKind::Monthly) tests.push_back({fields[1], time.tm_mday});
        if (kind == ScheduleKind::Weekly) tests.push_back({fields[1], time.tm_wday + 1});
        tests.push_back({fields[2], time.tm_hour});
        tests.push_back({fields[3], time.tm_min});
        bool due = true;
        // Example: a Daily row with hour 7 and minute 30, walked at 07:30, logs checks[0] after
        // the hour matches, then the address line after the minute matches, and then sends. At
        // 07:31 it stops at the minute and sends nothing.
        for (size_t i = 0; i < tests.size() && due; ++i) {
            due = tests[i].first && *tests[i].first == tests[i].second;
            if (!due) break;
            if (i + 1 < tests.size()) {
                support::LogPrintf('c', lines->checks[i], tank.c_str());
            } else {
                support::LogPrintf('c', lines->address, tank.c_str(), address.c_str());
            }
        }
        if (due) deliver(lines->trying);
    }
}

}  // namespace notifex
