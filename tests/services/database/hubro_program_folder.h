// The program folder of an end-to-end run of Hubro.so: the engine on the bus
// simulator's port with Hubro.so as its service, the service logging to
// hubro.log in the folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"

namespace hubro_test {

inline void PrepareHubroFolder(const engine_test::ProgramFolder& folder,
                               const engine_test::BusSimulator& bus, const std::string& logFlags,
                               const std::string& maxLines = "2000") {
    folder.SetIni("Net", "Port", "com3");
    folder.SetIni("Ports", "COM3", bus.PortsValue());
    folder.SetIni("Net", "BroadcastPort", std::to_string(engine_test::FreeUdpPort()));
    folder.SetIni("Log", "MaxLines", "2000");
    folder.SetIni("Service", "Service", "Hubro.so");
    namespace fs = std::filesystem;
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", folder.File("lang.lan"));
    // A copy, not the link: the plug-in reads the INI file beside its real path.
    fs::remove(folder.File("Hubro.so"));
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/Hubro.so", folder.File("Hubro.so"));
    const std::string ini = folder.File("Hubro.ini");
    platform::Ini::WriteString("Log", "FileName", folder.File("hubro.log"), ini);
    platform::Ini::WriteString("Log", "MaxLines", maxLines, ini);
    platform::Ini::WriteString("Log", "Flags", logFlags, ini);
}

}  // namespace hubro_test
