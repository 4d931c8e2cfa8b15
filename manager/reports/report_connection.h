#pragma once
// The connection one report run reads through: its own (a connection belongs to one
// operation and one thread), with the reports' time-outs (15 s to connect, 30 s to a
// statement's first row, where the driver honours them). On the SQLite driver it is
// opened with StepAPI=1, without which the driver reads a whole result into memory
// before it hands over the first row.

#include <string>

#include "platform/odbc/connection.h"

namespace manager::reports {

inline constexpr int kConnectTimeoutSeconds = 15;
inline constexpr int kCommandTimeoutSeconds = 30;

// Raises DbError when the data source cannot be reached.
platform::odbc::Connection OpenReportConnection(const std::string& connectionText);

}  // namespace manager::reports
