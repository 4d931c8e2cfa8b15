#pragma once
// Port names of the system ("COM3", "com3:", "KXD1", "LPT1") resolved to device
// paths through the [Ports] section of the system INI file:
//   [Ports]
//   COM1=/dev/ttyUSB0
//   COM2=/dev/pts/7;cts=/run/vantor/bussim.x/cts   (bus simulator: pty + CTS channel)
// Without an entry COMn is /dev/ttyS<n-1>, LPTn /dev/lp<n-1>, KXDn /dev/kxd<n>.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/serial_line.h"

namespace platform {

struct PortDevice {
    std::string key;         // the normalised name: "COM3", "LPT1", "KXD1"
    std::string device;      // path of the device node
    std::string ctsChannel;  // CTS side channel socket; empty: the device's own CTS
};

// Splits a [Ports] value "<device>[;cts=<socket>]" (blanks around parts ignored).
// nullopt when the value has no device or an unknown option.
std::optional<PortDevice> ParsePortValue(std::string_view value);

// Resolves a port name: COMn (n from 1; one trailing colon accepted), LPTn
// likewise, KXDn (n from 1 to 9). Case does not matter. nullopt for any other
// name or for a [Ports] value that does not parse.
std::optional<PortDevice> ResolvePortDevice(std::string_view name, const std::string& iniFile);

// Opens the serial line a COM port name stands for: a pty with its CTS channel
// when the [Ports] value names one, the tty otherwise. nullptr with *error set
// when the name is not a COM port or the device does not open.
std::unique_ptr<SerialLine> OpenSerialPort(std::string_view name, const std::string& iniFile,
                                           std::string* error);

}  // namespace platform
