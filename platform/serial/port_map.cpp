/*
 * Turns a port name into a device path. ResolvePortDevice upper-cases and checks the name, builds
 * the default path from its number, looks the key up in [Ports], and hands the value to
 * ParsePortValue. OpenSerialPort takes COM names only and opens a PtyLine when a CTS channel is
 * named, a TtyLine otherwise.
 */
#include "platform/serial/port_map.h"

#include <charconv>

#include "platform/ini/ini.h"
#include "platform/serial/tty_line.h"
#include "platform/text/ascii.h"

namespace platform {

std::optional<PortDevice> ParsePortValue(std::string_view value) {
    PortDevice out;
    size_t semi = value.find(';');
    out.device = std::string(platform::TrimBlanks(value.substr(0, semi)));
    if (out.device.empty()) return std::nullopt;
    // Each part after a ';' is read in turn, and empty parts, such as the one after a trailing
    // ';', are skipped. "cts" is the one option accepted, in any case, and a repeated cts keeps
    // its last value. "/dev/pts/7 ; CTS = /run/x" gives device "/dev/pts/7" and channel "/run/x".
    while (semi != std::string_view::npos) {
        value.remove_prefix(semi + 1);
        semi = value.find(';');
        std::string_view part = platform::TrimBlanks(value.substr(0, semi));
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        if (AsciiUpper(platform::TrimBlanks(part.substr(0, eq))) != "CTS") return std::nullopt;
        out.ctsChannel = std::string(platform::TrimBlanks(part.substr(eq + 1)));
        if (out.ctsChannel.empty()) return std::nullopt;
    }
    return out;
}

std::optional<PortDevice> ResolvePortDevice(std::string_view name, const std::string& iniFile) {
    std::string key = AsciiUpper(platform::TrimBlanks(name));
    // The colon is dropped for COM and LPT only, so "com3:" becomes "COM3", while "KXD1:" keeps
    // its colon and then fails the number check.
    if (key.size() > 3 && key.back() == ':' && key.compare(0, 3, "KXD") != 0) key.pop_back();
    if (key.size() < 4) return std::nullopt;
    const std::string kind = key.substr(0, 3);
    if (kind != "COM" && kind != "LPT" && kind != "KXD") return std::nullopt;
    unsigned n = 0;
    const char* first = key.data() + 3;
    const char* last = key.data() + key.size();
    auto [end, ec] = std::from_chars(first, last, n);
    // Rejects a leading zero ("COM03"), zero itself, trailing characters and numbers too large for
    // unsigned.
    if (ec != std::errc() || end != last || n == 0 || key[3] == '0') return std::nullopt;
    if (kind == "KXD" && n > 9) return std::nullopt;

    std::string def;
    // COM3 gives /dev/ttyS2 and LPT1 gives /dev/lp0, while KXD keeps its number: KXD1 gives
    // /dev/kxd1.
    if (kind == "COM") def = "/dev/ttyS" + std::to_string(n - 1);
    if (kind == "LPT") def = "/dev/lp" + std::to_string(n - 1);
    if (kind == "KXD") def = "/dev/kxd" + std::to_string(n);
    // The normalised key is used, so "com3:" and "COM3" find the same entry.
    const std::string value = Ini::GetString("Ports", key, def, iniFile, 1024);
    std::optional<PortDevice> dev = ParsePortValue(value);
    if (!dev) return std::nullopt;
    dev->key = key;
    return dev;
}

std::unique_ptr<SerialLine> OpenSerialPort(std::string_view name, const std::string& iniFile,
                                           std::string* error) {
    std::optional<PortDevice> dev = ResolvePortDevice(name, iniFile);
    // LPT and KXD names resolve but are refused here.
    if (!dev || dev->key.compare(0, 3, "COM") != 0) {
        if (error) *error = "not a serial port name: " + std::string(name);
        return nullptr;
    }
    if (!dev->ctsChannel.empty()) return PtyLine::Open(dev->device, dev->ctsChannel, error);
    return TtyLine::Open(dev->device, error);
}

}  // namespace platform
