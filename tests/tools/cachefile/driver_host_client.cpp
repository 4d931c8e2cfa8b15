// A program that loads a dealer-system driver as the database service's driver layer or the
// emulator does, hands it one transaction and ends:
//   cachefile_driver_host <layer|emulator> <driver library> <TransNo> [<umask, octal>]
// The driver's dealer side refuses it, so a driver keeps it in its cache; TransNo "-" loads
// and starts the driver and hands over nothing. Without a log and a
// log hook of its own, what the load tells goes to the error output. Exit status 0 when the
// driver was loaded and started; 1 when it was refused (the reason on the error output).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/database/driverlayer/driver_layer.h"
#include "support/msg_error.h"
#include "tools/emulator/driver_loader.h"

namespace {

int ThroughTheLayer(const std::string& driver, const driverlayer::UlxTransaction& t) {
    driverlayer::CDriverLayer layer("/nonexistent/Hubro.ini", "/nonexistent");
    try {
        layer.LoadDriver(driver.c_str());
    } catch (const support::MsgError& e) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    if (t.transactionNo != "-") layer.DriversForwardTransaction(t, false);
    return 0;
}

int ThroughTheEmulator(const std::string& driver, const driverlayer::UlxTransaction& t) {
    auto loaded = mirrex::DriverLoader::LoadDriverLibrary(driver);
    if (!loaded) {
        std::fprintf(stderr, "not loaded\n");
        return 1;
    }
    if (!loaded->Start()) {
        std::fprintf(stderr, "not started\n");
        return 1;
    }
    if (t.transactionNo == "-") return 0;
    loaded->SendTransaction({t.transactionNo, t.job, t.date, t.time, t.userId, t.userName, t.reel,
                             t.tank, t.fluidName, t.partNo, t.dispensed, t.requested});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string how = argv[1];
    if (argc > 4) ::umask(static_cast<mode_t>(std::strtoul(argv[4], nullptr, 8)));
    const driverlayer::UlxTransaction t{argv[3], "J1", "240131", "120000", "U1",   "Smith",
                                        "R1",    "T1", "Oil",    "P1",     "4.50", "5.00"};
    if (how == "layer") return ThroughTheLayer(argv[2], t);
    if (how == "emulator") return ThroughTheEmulator(argv[2], t);
    return 2;
}
