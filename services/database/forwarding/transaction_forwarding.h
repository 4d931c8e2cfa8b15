// What happens to a transaction after the storage steps: its receipts are
// queued for the reel and sphere (while the handler's connection is open), it
// is handed to every loaded dealer-system driver, and to the outside script
// server. Every step runs also when no row was stored; the caller skips them
// only when the connection failed or the second validation refused the job.
//
// The transaction handler reaches these through MakeServiceFollowUp
// (services/database/forwarding/service_follow_up.h): QueueReceipts while its
// connection is open; ForwardToDrivers and HandToScriptServer after the module's
// answer, on the service's forwarding thread (forwarding_thread.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/odbc/connection.h"
#include "services/database/driverlayer/driver_layer.h"
#include "services/database/receipts/print_queue.h"
#include "support/ext_format.h"

namespace forwarding {

struct ForwardingContext {
    receipts::CPrintQueue* printQueue = nullptr;  // where the print list goes
    receipts::PrintContext print;                 // settings, engine, ports, spooler
    driverlayer::CDriverLayer* drivers = nullptr;  // null: no driver fan-out
    int64_t slowDriverCallMs = 0;  // a driver call longer than this is logged (ModuleWait); 0: none
};

// The service's context: its print queue, its driver list, CUPS and the
// engine on this PC, with the service's settings and the system INI file.
ForwardingContext ServiceForwardingContext(const receipts::ReceiptSettings& settings,
                                           const std::string& systemIni);

// The ReceiptTable rows of the transaction's reel ("05") and sphere ("02")
// become one print list, printed by a print thread of its own. A replayed
// transaction (already printed when it first came) prints nothing. A database
// error costs the transaction's receipts; nothing is thrown.
void QueueTransactionReceipts(platform::odbc::Connection& db, const support::CExtFormat& fmt,
                              const ForwardingContext& ctx, bool replayed);

// The driver fan-out, UsePartno read anew. Nothing is thrown.
void ForwardToDrivers(const support::CExtFormat& fmt, const ForwardingContext& ctx);
// The script server hand-over ("_EFT.zdl" with the parameter text). Nothing is thrown.
void HandToScriptServer(const support::CExtFormat& fmt);
// Both, in that order.
void ForwardTransaction(const support::CExtFormat& fmt, const ForwardingContext& ctx);

// The twelve driver arguments.
driverlayer::UlxTransaction DriverArguments(const support::CExtFormat& fmt);

// A value made inert for the script server's script, which puts it between
// single quotes: a quote inside is doubled, every control character (below
// 0x20, and 0x7F) becomes a blank; backslashes and everything else stay, so
// ordinary values are unchanged. Only this function puts values into the
// script text.
std::string ScriptLiteralValue(std::string_view value);

// The 22 "const _Name = '<value>';" lines of the script parameter text.
std::string ScriptParameterText(const support::CExtFormat& fmt);

// The event name of a finished transaction.
inline constexpr char kTransactionEvent[] = "_EFT.zdl";

}  // namespace forwarding
