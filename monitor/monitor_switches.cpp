/*
 * Turns the monitor's command-line words into mode switches and one layout file, and makes a typed
 * layout path absolute. ParseMonitorSwitches matches each word case-blind against the three
 * switches, in either slash or dash form. ResolveLayoutPath joins a relative path first to the
 * start folder, then to the program folder, and passes each result through Tidy. Tidy removes "."
 * and ".." only when the shorter path still names the same folder on disk.
 */
#include "monitor/monitor_switches.h"

#include <filesystem>
#include <system_error>

#include "platform/text/ascii.h"

namespace monitor {
namespace {

namespace fs = std::filesystem;

// The path without "." and "..", unless a link in it makes ".." lead elsewhere.
fs::path Tidy(const fs::path& path) {
    const fs::path tidy = path.lexically_normal();
    // A path that is already normal skips the filesystem test.
    if (tidy == path) return path;
    std::error_code ec;
    // "/start/a/../x.pxl" becomes "/start/x.pxl" only when "/start/a/.." and "/start" are the same
    // folder. When either is missing, the error code makes the test false and the path stays as
    // given.
    return fs::equivalent(path.parent_path(), tidy.parent_path(), ec) ? tidy : path;
}

}  // namespace

MonitorSwitches ParseMonitorSwitches(const std::vector<std::string>& words) {
    MonitorSwitches switches;
    for (const std::string& word : words) {
        // Empty words are neither switches nor a layout file.
        if (word.empty()) continue;
        const std::string upper = platform::AsciiUpper(word);
        if (upper == "/EDIT" || upper == "-EDIT") {
            switches.edit = true;
        } else if (upper == "/PNP" || upper == "-PNP") {
            switches.pnp = true;
        } else if (upper == "/WARNING" || upper == "-WARNING") {
            switches.warning = true;
        } else if (!switches.layoutFile) {
            switches.layoutFile = word;
        }
    }
    return switches;
}

std::string ResolveLayoutPath(const std::string& typed, const std::string& startFolder,
                              const std::string& programFolder) {
    const fs::path path(typed);
    // An empty or absolute path is returned exactly as typed.
    if (typed.empty() || path.is_absolute()) return typed;
    const fs::path here = Tidy(fs::path(startFolder) / path);
    std::error_code ec;
    if (!fs::exists(here, ec) && !programFolder.empty()) {
        const fs::path there = Tidy(fs::path(programFolder) / path);
        if (fs::exists(there, ec)) return there.string();
    }
    // When neither folder holds the file, the start-folder path is still returned.
    return here.string();
}

}  // namespace monitor
