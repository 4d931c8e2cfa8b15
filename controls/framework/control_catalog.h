// The control libraries of the program folder: found by their ELF export
// tables (a library exporting GetControlLibraryInfo; no other library's code
// runs), loaded once and kept loaded. Answers the library of a module type,
// the class of a CLSID, new controls and a type's creation maps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/framework/control_library.h"

class QWidget;

namespace platform {
class DynamicLibrary;
}

namespace controls {

class CModuleCtrlBase;
class CControlLibrary;

struct ControlClass {
    std::string clsid;
    std::string progId;
    std::string className;
    const CControlLibrary* library = nullptr;
};

class CControlLibrary {
public:
    const std::string& Name() const { return name_; }  // file name without ".so"
    const std::string& Path() const { return path_; }
    const std::vector<std::string>& ModuleTypes() const { return types_; }
    const std::vector<ControlClass>& Classes() const { return classes_; }

    // The creation maps as the library returns them (its storage, valid until
    // the next call of the same export); nothing when it does not export one.
    std::optional<const char*> PnpMap() const;   // GetPNPCreationMap
    std::optional<const char*> PnpMap2() const;  // GetPNPCreationMap2
    std::optional<const char*> WarningMap(long address, const char* type) const;

private:
    friend class CControlCatalog;
    std::string name_;
    std::string path_;
    std::vector<std::string> types_;
    std::vector<ControlClass> classes_;
    std::unique_ptr<platform::DynamicLibrary> library_;
    CreateModuleControlFn create_ = nullptr;
    CreationMapFn map_ = nullptr;
    CreationMapFn map2_ = nullptr;
    CreationWarningMapFn warningMap_ = nullptr;
};

class CControlCatalog {
public:
    // Scans the folder's "*.so" files in name order (default: the program folder).
    explicit CControlCatalog(const std::string& programFolder = "");
    ~CControlCatalog();
    CControlCatalog(const CControlCatalog&) = delete;
    CControlCatalog& operator=(const CControlCatalog&) = delete;

    const std::vector<std::unique_ptr<CControlLibrary>>& Libraries() const { return libraries_; }

    // The library serving a module type as the bus names it; nothing for a
    // type that is not 1 to 16 of [A-Za-z0-9_-] or that no library serves.
    const CControlLibrary* LibraryForType(std::string_view moduleType) const;
    // The class of a CLSID, compared without case.
    const ControlClass* FindClass(std::string_view clsid) const;
    // A new, started control of the class as a child of `parent`; nullptr for
    // an unknown CLSID; throws support::MsgError when the library fails to build it.
    CModuleCtrlBase* CreateControl(std::string_view clsid, QWidget* parent) const;

    static bool IsModuleTypeName(std::string_view moduleType);

private:
    void Load(const std::string& path);

    std::vector<std::unique_ptr<CControlLibrary>> libraries_;
};

}  // namespace controls
