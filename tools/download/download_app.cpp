/*
 * Starts the download tool: sets up logging from the module's ini file, logs four service
 * settings, then builds a fetcher dialog from that ini path and the brand's ODBC key, hands it to
 * the caller's runner, and logs the unload once the dialog is gone.
 */
#include "tools/download/download_app.h"

#include "brand/brand.h"
#include "services/docking/docking_settings.h"
#include "support/log_writer.h"
#include "support/module_paths.h"
#include "tools/download/fetcher_dialog.h"

namespace download {

int FetcherInitInstance(const DialogRunner& run) {
    const std::string ini = support::GetModuleIniPath();
    support::LogInitFromIni(ini.c_str());
    // Read once more only to be logged; here SplitChar and PcUserName default to empty.
    const std::string splitChar = docking::ReadServiceKey(ini, "SplitChar", "", 256);
    const std::string pcTime = docking::ReadServiceKey(ini, "PcTime", "0");
    const std::string pcFluid = docking::ReadServiceKey(ini, "PcFluidNameAndPartNo", "0");
    const std::string pcUser = docking::ReadServiceKey(ini, "PcUserName", "");
    support::LogLoaded();
    support::LogPrintf('.', "SplitChar is set to [%s].", splitChar.c_str());
    support::LogPrintf('.', "PcTime is set to [%s].", pcTime.c_str());
    support::LogPrintf('.', "Start: PcFluidNameAndPartNo is set to [%s].", pcFluid.c_str());
    support::LogPrintf('.', "PcUserName is set to [%s].", pcUser.c_str());
    {
        CFetchPassOptions options;
        options.iniPath = ini;
        const char* key = BrandGetODBCKey();
        options.connectionText = key ? key : "";
        CFetcherDialog dialog(std::move(options), DownloadTitle());
        // How the dialog is shown is up to run; once run returns, the result is always 0.
        run(dialog);
    }
    support::LogUnloaded();
    return 0;
}

}  // namespace download
