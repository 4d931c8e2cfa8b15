/*
 * Reads the host name, derives from it the shortened computer name, and compares a given name
 * against both, ignoring case.
 */
#include "engineclient/computer_name.h"

#include <unistd.h>

#include <cstring>

#include "platform/text/ascii.h"

namespace engine {

std::string HostName() {
    char name[256] = {};
    // The buffer's last byte stays zero, so the text is terminated even when gethostname truncates
    // the name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name, ::strnlen(name, sizeof name));
}

std::string ComputerName() {
    std::string text = HostName();
    if (text.size() > kComputerNameLength) text.resize(kComputerNameLength);
    return text;
}

bool NamesThisComputer(std::string_view name) {
    if (name.empty()) return false;
    return platform::EqualsNoCase(name, HostName()) || platform::EqualsNoCase(name, ComputerName());
}

}  // namespace engine
