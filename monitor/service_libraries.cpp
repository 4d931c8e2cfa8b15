/*
 * Gives the monitor the [Service] items of the system INI file, the layout name each item stands
 * for, and a handle to each loaded library. Open resolves an item in the program folder and loads
 * it. A load failure is logged and yields null. PnpMap2 and WarningMap look up their exported
 * function on each call and return its text, or nothing when the symbol is missing. The returned
 * text is the library's own storage, so it must be used before the CServiceLibrary is destroyed.
 */
#include "monitor/service_libraries.h"

#include "controls/framework/control_library.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/fs/paths.h"
#include "platform/log/log_hook.h"
#include "support/ini_list_value.h"

namespace monitor {

std::vector<std::string> ServiceItems(const std::string& systemIni) {
    support::CIniListValue list("Service", "Service", systemIni, "");
    // The list is read into a fixed-size buffer before the items are counted.
    list.Read(support::CIniListValue::kListBufferSize);
    std::vector<std::string> items;
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) items.push_back(list.GetItem(i));
    return items;
}

std::string ServiceName(std::string_view item) {
    const std::string path = platform::FromWindowsPath(item);
    std::string name(platform::FileNamePart(path));
    const size_t dot = name.rfind('.');
    // The last dot ends the name: "a.b.so" gives "a.b". A leading dot is kept, so ".x" stays ".x".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::unique_ptr<CServiceLibrary> CServiceLibrary::Open(const std::string& item,
                                                       const std::string& programFolder) {
    const std::string path = platform::ResolveInProgramFolder(item, programFolder);
    std::string error;
    auto library = platform::DynamicLibrary::Open(path, &error);
    if (!library) {
        // The failure is only logged; the caller gets null and goes on without this library.
        platform::PlatformLog('m', "Vistra2: f[%s] t[Service library not loaded] e[%s]",
                              path.c_str(), error.c_str());
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<CServiceLibrary>(new CServiceLibrary(std::move(library)));
}

CServiceLibrary::CServiceLibrary(std::unique_ptr<platform::DynamicLibrary> library)
    : library_(std::move(library)) {}

CServiceLibrary::~CServiceLibrary() = default;

std::optional<const char*> CServiceLibrary::PnpMap2() const {
    const auto map = library_->SymbolAs<CreationMapFn>(controls::kGetPNPCreationMap2);
    // A missing export gives nothing; an export that returns null still gives a value holding
    // null.
    if (!map) return std::nullopt;
    return map();
}

std::optional<const char*> CServiceLibrary::WarningMap(long address, const char* type) const {
    const auto map = library_->SymbolAs<CreationWarningMapFn>(controls::kGetPNPCreationWarningMap);
    if (!map) return std::nullopt;
    return map(address, type);
}

}  // namespace monitor
