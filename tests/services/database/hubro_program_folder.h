// The program folder of an end-to-end run of Hubro.so: the engine on the bus
// simulator's port with Hubro.so as its service, the service logging to
// hubro.log in the folder.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/test_files.h"

namespace hubro_test {

// The simulated bus with reel host 1000 alone (reel 1, tank 1). A scenario adds
// its own modules and dispenses.
inline const std::string kOneReelHostScenario = R"(
[Bus]
Timing=real
ComPort=1

[Module reel host]
Type=KVNX310
Address=1000
Status=text
Sphere=1
Points=1
Point1.Tank=1
Point1.Reel=1
)";

// The printer module 2000 the receipts go to, with paper.
inline const std::string kPrinterModuleScenario = R"(
[Module printer]
Type=QA410
Address=2000
Status=text
Paper=ok
)";

// Hubro.so as the folder's service, logging to hubro.log in the folder.
inline void UseHubro(const engine_test::ProgramFolder& folder, const std::string& logFlags,
                     const std::string& maxLines) {
    folder.SetIni("Service", "Service", "Hubro.so");
    namespace fs = std::filesystem;
    // A copy, not the link: the plug-in reads the INI file beside its real path.
    fs::remove(folder.File("Hubro.so"));
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/Hubro.so", folder.File("Hubro.so"));
    const std::string ini = folder.File("Hubro.ini");
    platform::Ini::WriteString("Log", "FileName", folder.File("hubro.log"), ini);
    platform::Ini::WriteString("Log", "MaxLines", maxLines, ini);
    platform::Ini::WriteString("Log", "Flags", logFlags, ini);
}

// The engine on "com3", which [Ports] maps to `portsValue` ("<pty>;cts=<socket>").
inline void PrepareHubroFolder(const engine_test::ProgramFolder& folder, const std::string& portsValue,
                               const std::string& logFlags, const std::string& maxLines = "2000") {
    folder.SetIni("Net", "Port", "com3");
    folder.SetIni("Ports", "COM3", portsValue);
    folder.SetIni("Net", "BroadcastPort", std::to_string(engine_test::FreeUdpPort()));
    folder.SetIni("Log", "MaxLines", "2000");
    std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", folder.File("lang.lan"));
    UseHubro(folder, logFlags, maxLines);
}

inline void PrepareHubroFolder(const engine_test::ProgramFolder& folder,
                               const engine_test::BusSimulator& bus, const std::string& logFlags,
                               const std::string& maxLines = "2000") {
    PrepareHubroFolder(folder, bus.PortsValue(), logFlags, maxLines);
}

// The tank worker's shortest periods: a sensor pass every 5 s, a module scan
// every minute, the pumps every second; the first sensor pass after the
// given number of cycles.
inline void UseShortestTankWorkerPeriods(const engine_test::ProgramFolder& folder, int startupDelayLoops) {
    const std::string ini = folder.File("Hubro.ini");
    platform::Ini::WriteString("VtrService", "StartupDelayLoops", std::to_string(startupDelayLoops), ini);
    platform::Ini::WriteString("VtrService", "AnalogueUpdateTime", "5", ini);
    platform::Ini::WriteString("VtrService", "ReelArrayUpdateTime", "1", ini);
    platform::Ini::WriteString("VtrService", "PumpsUpdateTime", "1", ini);
}

// The simulator's answer to `what NAME` ("result", "record") once the dispense
// has ended (at most a minute), without the command's word.
inline std::string EndedAnswer(const engine_test::BusSimulator& bus, const std::string& what,
                               const std::string& name) {
    std::string answer;
    engine_test::WaitFor(
        [&] {
            answer = bus.Control(what + " " + name);
            return answer != what + " " + name + " none";
        },
        60000);
    return answer.substr(what.size() + 1);
}

// "NAME sent N ack-ms M", as EndedAnswer gives a record: N, the copies the
// module sent; -1 without it.
inline int RecordCopies(const std::string& record) {
    const size_t at = record.find(" sent ");
    return at == std::string::npos ? -1 : std::atoi(record.c_str() + at + 6);
}

// The frames to the service the engine left for their modules to send again
// (one that ended while another frame was being distributed: a reel's own
// status frame, sent when its valve closes, goes 50 ms before its record, and
// a loaded machine may take longer to distribute it). The engine's 'P' lines:
// the folder's [Log] Flags must hold P.
inline size_t FramesLeftForTheirModules(const engine_test::ProgramFolder& folder) {
    return support_test::CountContaining(folder.LogTexts(),
                                         "Net: frame to [2999] not distributed: another frame is being distributed");
}

// No record waits in the service's spool (the folder's HubroTransactions.spool).
inline bool SpoolEmpty(const engine_test::ProgramFolder& folder) {
    struct stat info {};
    const std::string spool = folder.File("HubroTransactions.spool");
    return ::stat(spool.c_str(), &info) != 0 || info.st_size == 0;
}

}  // namespace hubro_test
