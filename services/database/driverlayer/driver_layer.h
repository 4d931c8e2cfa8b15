#pragma once
// The driver layer: the dealer-system drivers that the service's INI file
// lists ([ULX] ULX, ';'-separated), kept in one ordered list, asked about work
// orders and handed every transaction in list order.
//
// Threads: the list is changed on the engine's main thread (start, stop, the
// settings dialog) while the sink's thread validates and the service's
// forwarding thread forwards. Changes
// are serialised among themselves; a validation or forwarding works on a
// snapshot of the list (shared_ptr references, taken under a short read
// lock) and never waits for a change, except that unloading a driver waits
// until the calls in flight into that one driver have returned. A driver
// removed while a fan-out is under way is skipped by it (see CUlxDriver).

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/driverlayer/ulx_driver.h"

namespace driverlayer {

// One row of the settings dialog's list.
struct DriverInfo {
    std::string name;  // GetServiceName's text
    std::string file;  // as it was loaded
    int apiLevel = 0;
    std::string instance;  // the load address, "%x"
    bool hasProperties = false;
};

class CDriverLayer {
public:
    // iniPath: the service's own INI file. programFolder: where bare and
    // relative driver names are found (never the library search path).
    CDriverLayer(std::string iniPath, std::string programFolder);
    // Stops and releases every driver still loaded.
    ~CDriverLayer();
    CDriverLayer(const CDriverLayer&) = delete;
    CDriverLayer& operator=(const CDriverLayer&) = delete;

    // Loads, checks and starts the file and appends it to the list. Throws
    // support::MsgError: "f[Create ULX] t[Null file pointer]", "... t[ULX
    // already loaded]", "... t[Could not load the file]", "... t[This is NOT
    // an ULX1 file]"; a failed load leaves the list and the process as before.
    void LoadDriver(const char* file);
    // Stops and releases the driver loaded from `file` (compared without
    // regard to case), after the calls in flight into it. False when none is.
    bool UnloadDriver(std::string_view file);
    // The loaded driver whose file text equals `file` without regard to case.
    std::shared_ptr<CUlxDriver> FindDriverByFile(std::string_view file) const;

    // Brings the loaded drivers in line with [ULX] ULX: listed ones that are
    // not loaded are started (logged 'o' "Ulx: Starting -- ..." or '*' "Ulx:
    // Could not start ..."), loaded ones no longer listed are stopped, the
    // others are left running.
    void ReloadDrivers();
    // Writes the file texts of the loaded drivers, in list order joined by
    // ';', to [ULX] ULX.
    void SaveDriverList();
    // Stops and releases every driver, first to last.
    void UnloadAllDrivers();

    // The loaded drivers in list order.
    std::vector<std::shared_ptr<CUlxDriver>> Drivers() const;
    std::vector<DriverInfo> GetDriverList() const;
    // The driver's Properties result; 0 when it has none or is not loaded.
    int ShowProperties(std::string_view file);

    // Asks the drivers in list order; the GetServiceName text of the first
    // that accepts, the ones behind it not asked. None: nullopt.
    std::optional<std::string> DriversIsJobnoValid(const std::string& job);
    // Hands the transaction to every driver in list order (ForwardTransaction2
    // from API level 102, else ForwardTransaction with the part number as the
    // ninth text when usePartno is set, else the fluid name). A driver's call
    // longer than `slowMs` (0: none is) is logged '*' with its file and the TransNo.
    void DriversForwardTransaction(const UlxTransaction& t, bool usePartno, int64_t slowMs = 0);
    // [ULX] UsePartno (default "0", room for 16 characters) read as an
    // unsigned number in C notation: not 0 is on. Read anew at every call.
    bool ReadUsePartno() const;

    const std::string& IniPath() const { return iniPath_; }
    const std::string& ProgramFolder() const { return programFolder_; }

private:
    std::shared_ptr<CUlxDriver> LoadLocked(const char* file);
    // Takes the drivers for which `remove` holds out of the list, then stops
    // them in list order.
    template <class Pred>
    void RemoveAndStop(Pred remove);

    const std::string iniPath_;
    const std::string programFolder_;
    std::mutex change_;               // one change of the list at a time
    mutable std::shared_mutex list_;  // guards drivers_
    std::vector<std::shared_ptr<CUlxDriver>> drivers_;
};

// The service's own driver list: its INI file (GetModuleIniPath of the
// module that links this library) and the program folder.
CDriverLayer& ServiceDriverLayer();

}  // namespace driverlayer
