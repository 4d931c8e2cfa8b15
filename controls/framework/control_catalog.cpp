/*
 * Scans a folder for ".so" files, keeps those whose ELF export table lists GetControlLibraryInfo,
 * and loads them in name order, so an earlier file keeps any module type or CLSID that a later one
 * also claims. Load asks each library for its info block, refuses another ABI version, and records
 * the library's exports, types and classes in a CControlLibrary that the catalog owns. Lookups
 * walk libraries_ in load order: LibraryForType matches a type name exactly, FindClass matches a
 * CLSID without case, and CreateControl calls the owning library's CreateModuleControl export.
 */
#include "controls/framework/control_catalog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/dynlib/dynamic_library.h"
#include "platform/fs/paths.h"
#include "platform/log/log_hook.h"
#include "platform/text/ascii.h"
#include "support/elf_file.h"
#include "support/msg_error.h"

namespace controls {
namespace {

// The longest module type name IsModuleTypeName accepts; a 17-character name is refused before any
// library is searched.
constexpr size_t kModuleTypeRoom = 16;

// Reads the export table from the file alone, so a library that does not export the info function
// is never opened and none of its code runs. A file whose symbols cannot be read counts as not
// exporting it.
bool ExportsLibraryInfo(const std::string& path) {
    const auto symbols = support::ElfFile(path).ExportedSymbols();
    return symbols &&
           std::find(symbols->begin(), symbols->end(), kGetControlLibraryInfo) != symbols->end();
}

// A null entry from a library's tables becomes an empty string, so it is stored as "" and never
// dereferenced.
std::string Text(const char* text) {
    return text ? text : "";
}

}  // namespace

// Each map accessor answers nothing when the library lacks that export; otherwise it passes the
// call through and returns the export's own pointer.
std::optional<const char*> CControlLibrary::PnpMap() const {
    if (!map_) return std::nullopt;
    return map_();
}

std::optional<const char*> CControlLibrary::PnpMap2() const {
    if (!map2_) return std::nullopt;
    return map2_();
}

std::optional<const char*> CControlLibrary::WarningMap(long address, const char* type) const {
    if (!warningMap_) return std::nullopt;
    return warningMap_(address, type);
}

// An empty folder argument means the executable's directory. A folder that cannot be read sets ec
// and yields no entries, so the catalog is empty rather than throwing. Sorting the paths fixes the
// load order, and so which library keeps a repeated type or class, on every run.
CControlCatalog::CControlCatalog(const std::string& programFolder) {
    namespace fs = std::filesystem;
    const std::string folder = programFolder.empty() ? platform::ExecutableDir() : programFolder;
    std::vector<std::string> candidates;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".so") candidates.push_back(entry.path().string());
    }
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& path : candidates) {
        if (ExportsLibraryInfo(path)) Load(path);
    }
}

CControlCatalog::~CControlCatalog() = default;

// A library that fails to open is logged and skipped; nothing is added to libraries_.
void CControlCatalog::Load(const std::string& path) {
    std::string error;
    auto dl = platform::DynamicLibrary::Open(path, &error);
    if (!dl) {
        platform::PlatformLog('*', "ControlCatalog: f[%s] t[Could not load] e[%s]", path.c_str(),
                              error.c_str());
        return;
    }
    // Kept mapped for the life of the process: Qt may still hold code of a
    // control (queued calls, meta objects) after the catalog is gone.
    dl->Leak();
    const auto info = dl->SymbolAs<GetControlLibraryInfoFn>(kGetControlLibraryInfo)();
    auto library = std::make_unique<CControlLibrary>();
    library->name_ = std::filesystem::path(path).stem().string();
    library->path_ = path;
    // A null info block or another ABI version is logged with the version found (0 for no block)
    // and the library is not listed.
    if (!info || info->abiVersion != kControlLibraryAbi) {
        platform::PlatformLog('*', "ControlCatalog: f[%s] t[Another control library version] v[%u]",
                              path.c_str(), info ? info->abiVersion : 0u);
        return;
    }
    // Each optional export that is absent stays null; the map accessors then answer nothing and
    // CreateControl treats the class as unknown.
    library->create_ = dl->SymbolAs<CreateModuleControlFn>(kCreateModuleControl);
    library->map_ = dl->SymbolAs<CreationMapFn>(kGetPNPCreationMap);
    library->map2_ = dl->SymbolAs<CreationMapFn>(kGetPNPCreationMap2);
    library->warningMap_ = dl->SymbolAs<CreationWarningMapFn>(kGetPNPCreationWarningMap);
    // A module type already served by a loaded library stays with that library and is left out of
    // this one. A name IsModuleTypeName refuses is still stored here, but LibraryForType never
    // returns it.
    for (uint32_t i = 0; i < info->moduleTypeCount; ++i) {
        const std::string type = Text(info->moduleTypes[i]);
        if (const CControlLibrary* other = LibraryForType(type)) {
            platform::PlatformLog('*', "ControlCatalog: f[%s] type[%s] t[Served by %s first]",
                                  path.c_str(), type.c_str(), other->Path().c_str());
            continue;
        }
        library->types_.push_back(type);
    }
    // A CLSID is refused when a loaded library or an earlier entry of this same library already
    // has it, compared without case; for example "{ABC}" after "{abc}" is logged and dropped.
    for (uint32_t i = 0; i < info->classCount; ++i) {
        const ControlClassInfo& c = info->classes[i];
        const std::string clsid = Text(c.clsid);
        if (FindClass(clsid) || std::any_of(library->classes_.begin(), library->classes_.end(),
                                            [&](const ControlClass& own) {
                                                return platform::EqualsNoCase(own.clsid, clsid);
                                            })) {
            platform::PlatformLog('*', "ControlCatalog: f[%s] clsid[%s] t[Repeated class refused]",
                                  path.c_str(), clsid.c_str());
            continue;
        }
        // Each class points back at its library so CreateControl reaches the create export from
        // the class alone; the pointer stays valid because the library is held by unique_ptr and
        // only the pointer moves into the vector.
        library->classes_.push_back({clsid, Text(c.progId), Text(c.className), library.get()});
    }
    // The library enters the catalog last, so the duplicate checks above saw only earlier
    // libraries.
    library->library_ = std::move(dl);
    libraries_.push_back(std::move(library));
}

// Example: "QA410" and "Tank_2-B" pass; "QA 410" fails on the blank and "" fails on length.
bool CControlCatalog::IsModuleTypeName(std::string_view moduleType) {
    if (moduleType.empty() || moduleType.size() > kModuleTypeRoom) return false;
    return std::all_of(moduleType.begin(), moduleType.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Walks libraries in load order and compares with case, unlike FindClass.
const CControlLibrary* CControlCatalog::LibraryForType(std::string_view moduleType) const {
    if (!IsModuleTypeName(moduleType)) return nullptr;
    for (const auto& library : libraries_) {
        const auto& types = library->types_;
        if (std::find(types.begin(), types.end(), moduleType) != types.end()) return library.get();
    }
    return nullptr;
}

const ControlClass* CControlCatalog::FindClass(std::string_view clsid) const {
    for (const auto& library : libraries_)
        for (const ControlClass& c : library->classes_)
            if (platform::EqualsNoCase(c.clsid, clsid)) return &c;
    return nullptr;
}

// Passes the catalog's stored spelling of the CLSID to the library, not the caller's. The error
// buffer starts zeroed, so a library that fails without writing text still gives an empty,
// terminated message. A result of OK without a control, or any code other than unknown class,
// throws.
CModuleCtrlBase* CControlCatalog::CreateControl(std::string_view clsid, QWidget* parent) const {
    const ControlClass* c = FindClass(clsid);
    if (!c || !c->library->create_) return nullptr;
    CModuleCtrlBase* control = nullptr;
    char error[256] = {};
    const int result = c->library->create_(c->clsid.c_str(), parent, &control, error, sizeof error);
    if (result == CREATE_CONTROL_OK && control) return control;
    if (result == CREATE_CONTROL_UNKNOWN_CLASS) return nullptr;
    throw support::MsgError("t[Control not created] clsid[" + c->clsid + "] e[" + error + "]");
}

}  // namespace controls
