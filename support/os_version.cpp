/*
 * Builds the one-line description of the running Linux system. ParseOsRelease walks os-release
 * text line by line, and Unquote strips each value's quoting. Only ID, VERSION_ID and PRETTY_NAME
 * are kept, with fallbacks when they are missing. GetOsName joins ID and VERSION_ID, and the
 * two-argument GetOsDescription puts that name, the kernel release and the pretty name in
 * brackets. The no-argument GetOsDescription supplies the real inputs: the first os-release file
 * it can read and the release field of uname.
 */
#include "support/os_version.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace support {
namespace {

// Trims trailing blanks, then removes one pair of matching outer quotes. Single quotes are cut
// away as they stand. Inside double quotes each backslash is dropped and the character after it is
// kept, so "a\"b" gives a"b. Anything else, including a lone quote, comes back unchanged.
std::string Unquote(std::string_view raw) {
    // Trailing blanks are not part of the value.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string out;
        raw = raw.substr(1, raw.size() - 2);
        for (size_t i = 0; i < raw.size(); ++i) {
            // A backslash that is the last character inside the quotes is kept as it is, because
            // the skip happens only when another character follows it.
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    return std::string(raw);
}

bool ReadWholeFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

}  // namespace

OsReleaseInfo ParseOsRelease(std::string_view text) {
    OsReleaseInfo info;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line need not end in a newline; an empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = Unquote(line.substr(eq + 1));
        // Keys are matched exactly, with no trimming before the '='. A key that appears again
        // later overwrites the earlier value.
        if (key == "ID") info.id = value;
        else if (key == "VERSION_ID") info.versionId = value;
        else if (key == "PRETTY_NAME") info.prettyName = value;
    }
    // Empty or unreadable input still yields id "linux" and prettyName "Linux", so the name reads
    // "linux" with no version.
    if (info.id.empty()) info.id = "linux";
    if (info.prettyName.empty()) info.prettyName = "Linux";
    return info;
}

std::string GetOsName(const OsReleaseInfo& info) {
    return info.versionId.empty() ? info.id : info.id + " " + info.versionId;
}

std::string GetOsDescription(std::string_view osReleaseText, std::string_view kernelRelease) {
    OsReleaseInfo info = ParseOsRelease(osReleaseText);
    std::string text = "Linux Platform os[";
    text += GetOsName(info);
    text += "] ver[";
    text += kernelRelease;
    text += "] sp[";
    text += info.prettyName;
    text += "]";
    return text;
}

std::string GetOsDescription() {
    std::string osRelease;
    // If neither file is readable, osRelease stays empty and the parsed defaults apply. Only a
    // uname failure gives "OS Unknown".
    if (!ReadWholeFile("/etc/os-release", osRelease)) ReadWholeFile("/usr/lib/os-release", osRelease);
    struct utsname names {};
    if (::uname(&names) != 0) return "OS Unknown";
    return GetOsDescription(osRelease, names.release);
}

}  // namespace support
