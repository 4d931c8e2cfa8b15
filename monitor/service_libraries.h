// The service libraries of the system INI file's [Service] list, as the
// monitor uses them: only for their creation maps, loaded for one call and
// unloaded again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DynamicLibrary;
}

namespace monitor {

// The items of [Service] Service, as written.
std::vector<std::string> ServiceItems(const std::string& systemIni);

// The name an item stands for in the layout: its file name without folder and
// extension ("Hubro.dll", "Hubro.so" and "/opt/vantor/Hubro.so" are "Hubro").
std::string ServiceName(std::string_view item);

class CServiceLibrary {
public:
    // The item loaded from the program folder ("X.dll" finds "X.so"); nothing
    // when it cannot be loaded.
    static std::unique_ptr<CServiceLibrary> Open(const std::string& item,
                                                 const std::string& programFolder);
    ~CServiceLibrary();
    CServiceLibrary(const CServiceLibrary&) = delete;
    CServiceLibrary& operator=(const CServiceLibrary&) = delete;

    // The library's maps (its storage, valid while it is loaded); nothing
    // when it does not export the map.
    std::optional<const char*> PnpMap2() const;
    std::optional<const char*> WarningMap(long address, const char* type) const;

private:
    explicit CServiceLibrary(std::unique_ptr<platform::DynamicLibrary> library);
    std::unique_ptr<platform::DynamicLibrary> library_;
};

}  // namespace monitor
