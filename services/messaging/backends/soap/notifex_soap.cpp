// NotifexSOAP.so: the export over the web-service call. The client file
// NorvathVMIWCFClient.ini (in the site folder, else beside the library) names the
// service ([Client] Url, an https address, and CaFile); the login comes from
// [TankProbe MSSQL] of the Notifex.ini beside it, the tanks from the system database.

#include "services/messaging/backends/soap/notifex_soap.h"

#include <atomic>
#include <string>

#include "brand/brand.h"
#include "platform/fs/site_folder.h"
#include "platform/ini/ini.h"
#include "services/messaging/backends/error_log.h"
#include "services/messaging/backends/soap/soap_client.h"
#include "services/messaging/password_codec.h"
#include "support/module_paths.h"

namespace {

std::atomic<int> g_abort{0};

}  // namespace

VANTOR_EXPORT int SOAP_Update() {
    const std::string folder = support::ThisModuleFolder();
    notifex::soap::CSoapSettings settings;
    const std::string notifex = folder + "/Notifex.ini";
    try {
        settings.errorLog = notifex::backend::ErrorLogFolder(folder, notifex) + "/TanProbeMSSQLError.log";
        const std::string client = platform::FindSiteFile("NorvathVMIWCFClient.ini", folder);
        settings.url = platform::Ini::GetString("Client", "Url", "", client, 1024);
        settings.caFile = platform::Ini::GetString("Client", "CaFile", "", client, 1024);
        settings.workshopId = platform::Ini::GetString("TankProbe MSSQL", "WorkshopID", "", notifex);
        settings.userName = platform::Ini::GetString("TankProbe MSSQL", "UserName", "", notifex);
        settings.password = notifex::DecodePassword(
            platform::Ini::GetString("TankProbe MSSQL", "Password", "", notifex));
        const char* key = BrandGetODBCKey();
        settings.connectText = key ? key : "";
        settings.abort = &g_abort;
        const int code = notifex::soap::UpdateTanks(settings);
        notifex::WipeSecret(settings.password);
        return code;
    } catch (...) {
        notifex::WipeSecret(settings.password);
        return 102;
    }
}

VANTOR_EXPORT void NotifexSOAPAbort(int abort) { g_abort.store(abort != 0 ? 1 : 0); }
