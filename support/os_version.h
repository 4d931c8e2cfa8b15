#pragma once

#include <string>
#include <string_view>

namespace support {

// What the log's "OS: %s" line names. Linux has no version registry: the
// distribution comes from os-release and the kernel from uname.
struct OsReleaseInfo {
    std::string id;          // ID, "linux" when missing
    std::string versionId;   // VERSION_ID, may be empty (rolling releases)
    std::string prettyName;  // PRETTY_NAME, "Linux" when missing
};

// Parses os-release text: KEY=value lines, values optionally in single or
// double quotes (backslash escapes inside double quotes), '#' comments.
OsReleaseInfo ParseOsRelease(std::string_view text);

// "<ID> <VERSION_ID>" (just "<ID>" without a version id).
std::string GetOsName(const OsReleaseInfo& info);

// "Linux Platform os[<ID> <VERSION_ID>] ver[<kernel release>] sp[<PRETTY_NAME>]".
std::string GetOsDescription(std::string_view osReleaseText, std::string_view kernelRelease);

// The description of the running system: /etc/os-release, else
// /usr/lib/os-release, and the kernel release of uname.
std::string GetOsDescription();

}  // namespace support
