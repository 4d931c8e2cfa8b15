#include "manager/reports/report_connection.h"

namespace manager::reports {

platform::odbc::Connection OpenReportConnection(const std::string& connectionText) {
    const platform::odbc::ConnectOptions options{kConnectTimeoutSeconds, kCommandTimeoutSeconds};
    platform::odbc::Connection connection(connectionText, options);
    if (!connection.IsSqlite()) return connection;
    // Which driver a data source name leads to is known only once connected.
    connection.Close();
    return platform::odbc::Connection(connectionText + ";StepAPI=1", options);
}

}  // namespace manager::reports
