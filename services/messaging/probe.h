// The upload of the tanks to the remote probe database: each row of Fluid, in
// tank order, goes to the probe back-end with the [TankProbe] settings.
#pragma once

#include <functional>
#include <string>

#include "platform/odbc/row.h"
#include "services/messaging/service_context.h"
#include "services/messaging/settings_file.h"

namespace notifex {

class Probe {
public:
    explicit Probe(CServiceContext& context);
    virtual ~Probe() = default;

    // 0 uploads every tank, n > 0 only the n-th row. The code of the last
    // call (1: success); a code other than 1 ends the walk; 0 when no call
    // was made. A stopping service begins no further row. Throws DbError when
    // Fluid cannot be read.
    virtual int Run(int selector);
    // Uploads only the tank with this number, with its row number.
    int RunTank(const std::string& tankText);

private:
    int Walk(const std::function<bool(int rowNumber, const platform::odbc::Row& row)>& pick);

    CServiceContext& m_context;
    SettingsFile m_settings;
    std::string m_iniPath;
};

// "2024-3-5 8:4:9": every part in plain decimal, without leading zeros.
std::string ProbeTimeStamp(const std::tm& time);
// "Fresh Oil" for a TankType beginning with '0', "Waste Oil" with '1', else "".
std::string OilKind(const std::string& tankType);
// The text of one probe code, as the settings dialog's test shows it.
const char* ProbeCodeText(int code);

}  // namespace notifex
