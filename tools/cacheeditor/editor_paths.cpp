/*
 * Works out where the cache editor finds one driver's files. DriverNameFromArguments turns the
 * command line into a driver name, DriverFolder picks the folder holding that driver's cache, and
 * MakeEditorPaths builds the lock, ini and cache paths from that folder and name. Only the lock
 * file lives apart, in the runtime folder.
 */
#include "tools/cacheeditor/editor_paths.h"

#include "platform/fs/rundir.h"
#include "platform/fs/site_folder.h"

namespace ulxgui {

namespace {
constexpr size_t kNameRoom = 256;
}

std::optional<std::string> DriverNameFromArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    // Cuts at the first '.', so {"ulx.exe", "x"} gives "ulx" and {"a", "b.c"} gives "a b"; with no
    // '.', find returns npos and the whole line is kept.
    std::string name = line.substr(0, line.find('.'));
    if (name.size() > kNameRoom) name.resize(kNameRoom);
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return std::nullopt;
    return name;
}

EditorPaths MakeEditorPaths(const std::string& folder, const std::string& driver) {
    EditorPaths p;
    p.folder = folder;
    while (p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
    p.driver = driver;
    p.lockPath = platform::RunDirPath(driver + ".loc");
    p.iniPath = p.folder + "/" + driver + ".ini";
    p.cachePath = p.folder + "/" + driver + ".$$$";
    return p;
}

std::string DriverFolder(const std::string& programFolder, const std::string& driver) {
    const std::string cache = platform::FindSiteFile(driver + ".$$$", programFolder);
    const size_t slash = cache.rfind('/');
    // The site folder comes back with its trailing '/', which MakeEditorPaths strips; a result
    // with no '/' falls back to the program folder.
    return slash == std::string::npos ? programFolder : cache.substr(0, slash + 1);
}

}  // namespace ulxgui
