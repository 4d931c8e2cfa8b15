// The monitor's application: the program folder made current, the mode
// switches, the single warning-mode instance and the scan that turns the
// engine's module list and the service libraries into layout records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/layout_record.h"
#include "monitor/monitor_switches.h"

namespace controls {
class CControlCatalog;
}

namespace platform {
class NamedMutex;
}

namespace monitor {

inline constexpr char kWarningMutexName[] = "Vistra2WarningMutex";

// "No engine on this PC: <why>", why being UnreadableSystemIniText of the system INI file.
std::string NoEngineBoxText(const std::string& why);

class MonitorApp {
public:
    // arguments: the command line's words after the program name; a relative
    // layout path is resolved here, against the folder the program starts in.
    // programFolder: where the control and service libraries are ("" = the
    // running program's folder); systemIni: "" = the system INI file.
    explicit MonitorApp(std::vector<std::string> arguments, std::string programFolder = "",
                        std::string systemIni = "");
    // Lets the warning mutex go without releasing it (the kernel drops the lock
    // with the process or the descriptor).
    ~MonitorApp();
    MonitorApp(const MonitorApp&) = delete;
    MonitorApp& operator=(const MonitorApp&) = delete;

    // The start-up up to the main window: true to go on, false to end the
    // program (a second warning-mode monitor, or nothing in warning).
    bool InitInstance();

    bool EditMode() const { return edit_; }
    bool PnpMode() const { return pnp_; }
    bool WarningMode() const { return warning_; }
    // The layout file named on the command line, resolved (ResolveLayoutPath).
    const std::optional<std::string>& LayoutFile() const { return switches_.layoutFile; }
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& SystemIni() const { return systemIni_; }

    // The controls read their settings file "Vistra2.ini" from the current
    // folder: the start-up, a new layout and the file dialogs put it back.
    void MakeProgramFolderCurrent() const;

    // The records of the scans, appended to and never cut.
    std::vector<LayoutRecord>& LayoutRecords() { return records_; }

    // Appends the records of every module of this PC's engine and of every
    // configured service library. In plug-and-play mode (not in warning mode),
    // when no engine on this PC is reached and the system INI file cannot be
    // read, one box says so (NoEngineBoxText).
    void ScanPnpModules(std::vector<LayoutRecord>& records);
    // One control library by the module's type; one service library by its
    // [Service] item (loaded as written, named by its file name).
    void LoadPnpMapFromOcx(uint32_t address, const std::string& type,
                           std::vector<LayoutRecord>& records);
    void LoadPnpMapFromDll(const std::string& item, std::vector<LayoutRecord>& records);

    // The control libraries of the program folder (loaded on first use).
    const controls::CControlCatalog& Catalog();

    // The mode flags as tests and the program set them without a start-up.
    void SetModes(bool edit, bool pnp, bool warning);

private:
    MonitorSwitches switches_;
    std::string programFolder_;
    std::string systemIni_;
    bool edit_ = false;
    bool pnp_ = false;
    bool warning_ = false;
    std::vector<LayoutRecord> records_;
    std::unique_ptr<platform::NamedMutex> warningMutex_;
    std::unique_ptr<controls::CControlCatalog> catalog_;
};

}  // namespace monitor
