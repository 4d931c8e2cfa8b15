/*
 * Keeps MessageHistory to the [System] FIFO number of message numbers. It reads the lowest and
 * highest MessageNo and deletes every row at or below the highest minus the limit.
 */
#include "services/messaging/history_trim.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini/ini.h"
#include "platform/odbc/connection.h"
#include "platform/text/ascii.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

// The number as strtoul reads it with automatic base ("" and "0" give 0).
unsigned long ReadMessageNumber(platform::odbc::Connection& db, const char* sql, const char* column,
                                const char* line) {
    support::LogPrintf('s', "History FIFO: %s", sql);
    const std::string text = db.QueryRow(sql).Get(column);
    support::LogPrintf('h', "%s%s]", line, text.c_str());
    return std::strtoul(text.c_str(), nullptr, 0);
}

}  // namespace

void TrimMessageHistory(CServiceContext& context) {
    const std::string fifo =
        platform::Ini::GetString(keys::kSystem, keys::kFifo, keys::kFifoDefault, context.iniPath, 256);
    support::LogPrintf('h', "History FIFO: FIFO number[%s]", fifo.c_str());
    const int keep = platform::AtoiValue(fifo);
    // A negative limit would delete every row: off, as 0 is.
    if (keep <= 0) return;

    platform::odbc::Connection db(context.connectText);
    const unsigned long first = ReadMessageNumber(db, "SELECT Min(MessageNo) AS FirstNo FROM MessageHistory",
                                                  "FirstNo", "History FIFO: First message number[");
    const unsigned long last = ReadMessageNumber(db, "SELECT Max(MessageNo) AS LastNo FROM MessageHistory",
                                                 "LastNo", "History FIFO: Last message number[");
    // Example: with first 101, last 60100 and keep 50000, span is 60000, which exceeds keep, so
    // upTo is 10100. The delete then leaves numbers 10101 to 60100, which is 50000 numbers.
    const auto span = static_cast<int32_t>(static_cast<uint32_t>(last - first + 1));
    if (span > keep) {
        const auto upTo = static_cast<int32_t>(static_cast<uint32_t>(last - static_cast<unsigned long>(keep)));
        support::LogPrintf('h', "History FIFO: Delete message numbers up to[%d]", upTo);
        support::LogPrintfAsync('s', "HubroS-FWT: DELETE FROM MessageHistory WHERE MessageNo<=%d", upTo);
        // The bound is passed as a parameter, not spliced into the SQL text.
        db.Execute("DELETE FROM MessageHistory WHERE MessageNo<=?", {upTo});
    } else {
        support::LogPrintf('h', "History FIFO: No message numbers to delete");
    }
    db.Close();
}

}  // namespace notifex
