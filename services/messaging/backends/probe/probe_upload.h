// One tank's row in the remote probe table: the checks on what goes into the
// connection text and the statement, and the read, update or insert.
#pragma once

#include <array>
#include <string>

namespace notifex::probe {

enum ProbeResult : int {
    kProbeSuccess = 1,
    kProbeNoDriver = 2,
    kProbeConnectFailed = 3,
    kProbeReadFailed = 4,
    kProbeInsertFailed = 5,
    kProbeUpdateFailed = 7,
};

struct CProbeRow {
    std::string table, timeStamp, supplierId, siteName, fluidName, partNumber, rowNumber,
        tankUnit, stock, maximum, minimum, reorder, oilKind;
};

struct CProbeServer {
    std::string driver = "MariaDB Unicode";
    std::string server, port, userName, password, database;
    int loginTimeoutS = 10;
    int queryTimeoutS = 30;
};

// [A-Za-z0-9_$], 1 to 64 characters.
bool IsPlainTableName(const std::string& table);

// The connection text with every value braced; "" when a value cannot be
// carried (then nothing connects).
std::string ProbeConnectionText(const CProbeServer& server);

int UploadRow(const CProbeServer& server, const CProbeRow& row);

}  // namespace notifex::probe
