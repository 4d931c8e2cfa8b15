/*
 * Starts the manager: it builds the context from the start folder and reads the INI file name and
 * data source from the brand library. It then reads the language and passwords from the INI file
 * and asks for a login when either password is set. RunManager stops early when StartManager
 * returns no context. Otherwise it builds the main window with the given parts, attaches the
 * report commands, and runs the Qt event loop.
 */
#include "manager/shell/manager_main.h"

#include <QApplication>

#include "manager/shell/error_box.h"
#include "manager/shell/frm_login.h"
#include "manager/shell/frm_main.h"
#include "manager/shell/ini_values.h"
#include "manager/shell/report_commands.h"
#include "platform/dynlib/dynamic_library.h"

namespace manager {
namespace {

using BrandText = char* (*)();
using BrandFree = void (*)(char*);

struct BrandValues {
    std::string iniFileName;
    std::string dataSourceName;
};

// Binds the brand library's text entry points by name. Nothing, after a message naming
// the error, when the library or an entry point is missing.
std::optional<BrandValues> ReadBrand(const CManagerContext& context) {
    const std::string path = context.ParentFile("brand.so");
    std::string error;
    std::unique_ptr<platform::DynamicLibrary> brand = platform::DynamicLibrary::Open(path, &error);
    if (!brand) {
        ShowMessage("Could not load the brand library " + path + ": " + error);
        return std::nullopt;
    }
    auto iniName = brand->SymbolAs<BrandText>("BrandVBGetINIFileNameOnly");
    auto odbcKey = brand->SymbolAs<BrandText>("BrandVBGetODBCKeyOnly");
    auto freeText = brand->SymbolAs<BrandFree>("BrandVBFreeString");
    // All three entry points are checked before any of them is called. One missing entry point
    // ends the start-up.
    for (auto [entry, name] :
         {std::pair{reinterpret_cast<void*>(iniName), "BrandVBGetINIFileNameOnly"},
          std::pair{reinterpret_cast<void*>(odbcKey), "BrandVBGetODBCKeyOnly"},
          std::pair{reinterpret_cast<void*>(freeText), "BrandVBFreeString"}}) {
        if (!entry) {
            ShowMessage(std::string("The brand library ") + path + " has no entry point " + name +
                        ".");
            return std::nullopt;
        }
    }
    // Copies the library's text, then frees it through the library's own free function. A null
    // result becomes "".
    auto take = [freeText](char* text) {
        std::string value = text ? text : "";
        if (text) freeText(text);
        return value;
    };
    // A braced list is evaluated left to right, so the INI name is fetched before the ODBC key.
    return BrandValues{take(iniName()), take(odbcKey())};
}

}  // namespace

CStartUp StartManager(const std::string& startFolder) {
    CManagerContext context = CManagerContext::ForStartFolder(startFolder);
    // The result is ignored; a start folder that cannot be entered does not stop the start-up.
    context.RestoreStartFolder();
    std::optional<BrandValues> brand = ReadBrand(context);
    if (!brand) return {std::nullopt, 1};
    context.SetIniFileName(brand->iniFileName);
    context.SetDataSourceName(brand->dataSourceName);
    context.SetLanguageName(ReadIniValue("Language", "PreferedLanguage", context.IniPath()));

    // A login is asked only if at least one password is non-empty. With neither set, the user gets
    // level 2 without a login.
    const bool passwordSet =
        !ReadIniValue("DBManager", "ManagePassword", context.IniPath()).empty() ||
        !ReadIniValue("DBManager", "Password", context.IniPath()).empty();
    if (!passwordSet) {
        context.SetAccessLevel(kAccessManage);
        return {std::move(context), 0};
    }
    bool ok = false;
    {
        // The login dialog is scoped to this block, so it is destroyed before the context is moved
        // out.
        CFrmLogin login(context);
        login.exec();
        ok = login.OK();
    }
    // A refused or cancelled login ends with exit code 0 and no context.
    if (!ok) return {std::nullopt, 0};
    return {std::move(context), 0};
}

int RunManager(const std::string& startFolder, CManagerParts parts) {
    CStartUp start = StartManager(startFolder);
    if (!start.context) return start.exitCode;
    CManagerContext& context = *start.context;
    // The factory is taken out of parts before parts is moved into the main window.
    ReportCommandsFactory reports = std::move(parts.reports);
    CFrmMain main(context, std::move(parts));
    // Without a factory, no report commands are set.
    if (reports) main.SetReportCommands(reports(context, main));
    main.show();
    return QApplication::exec();
}

}  // namespace manager
