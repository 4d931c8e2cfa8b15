// NotifexProbe.so: the export over the probe upload. The ODBC driver is
// "MariaDB Unicode" unless [TankProbe] OdbcDriver of the Notifex.ini beside
// the library names another.

#include "services/messaging/backends/probe/notifex_probe.h"

#include <string>

#include "platform/ini/ini.h"
#include "services/messaging/backends/probe/probe_upload.h"
#include "services/messaging/password_codec.h"
#include "support/module_paths.h"

namespace {

// A null argument becomes an empty string; UploadRow then answers 3 for an empty server and 4 for
// an empty table.
std::string Text(const char* text) { return text ? text : ""; }

// The ini is looked up in the folder of the loaded library, not in the process's working folder.
std::string NotifexIni() { return support::ThisModuleFolder() + "/Notifex.ini"; }

}  // namespace

VANTOR_EXPORT int ProbeIt(const char* table, const char* timeStamp, const char* supplierId,
                          const char* siteName, const char* fluidName, const char* partNumber,
                          const char* rowNumber, const char* tankUnit, const char* stock,
                          const char* maximum, const char* minimum, const char* reorder,
                          const char* oilKind, const char* server, const char* port,
                          const char* userName, const char* password, const char* database) {
    try {
        notifex::probe::CProbeRow row{Text(table),    Text(timeStamp),  Text(supplierId),
                                      Text(siteName), Text(fluidName),  Text(partNumber),
                                      Text(rowNumber), Text(tankUnit),  Text(stock),
                                      Text(maximum),  Text(minimum),    Text(reorder),
                                      Text(oilKind)};
        notifex::probe::CProbeServer target;
        // A missing or empty OdbcDriver keeps CProbeServer's default driver name.
        const std::string driver = platform::Ini::GetString("TankProbe", "OdbcDriver", "", NotifexIni());
        if (!driver.empty()) target.driver = driver;
        target.server = Text(server);
        target.port = Text(port);
        target.userName = Text(userName);
        target.password = Text(password);
        target.database = Text(database);
        const int code = notifex::probe::UploadRow(target, row);
        // The copy of the password is wiped before the code is returned.
        notifex::WipeSecret(target.password);
        return code;
    } catch (...) {
        // Any exception, such as a failed allocation, is answered with 3, so none crosses the
        // exported C boundary.
        return notifex::probe::kProbeConnectFailed;
    }
}
