#pragma once
// Where the cache editor finds the files of the driver it was started for.

#include <optional>
#include <string>
#include <vector>

namespace ulxgui {

struct EditorPaths {
    std::string folder;     // the driver's folder, without a trailing '/'
    std::string driver;     // the driver's file name without its extension
    std::string lockPath;   // "<driver>.loc" in the runtime folder, with the other lock files
    std::string iniPath;    // "<driver>.ini" in the driver's folder, shared with the driver
    std::string cachePath;  // "<driver>.$$$" in the driver's folder, shared with the driver
};

// The driver name from the command line: the arguments joined with one blank,
// cut at the first '.' and at 256 characters. Nothing when the name is empty
// or not a plain file name (with '/' or '\'): the editor never touches files
// outside the program folder.
std::optional<std::string> DriverNameFromArguments(const std::vector<std::string>& arguments);

EditorPaths MakeEditorPaths(const std::string& folder, const std::string& driver);

// The folder the driver writes its cache in, beside itself: the site folder when the
// driver's cache file is there (an installed PC keeps a site's drivers there, its
// program folder being read-only), else the program folder.
std::string DriverFolder(const std::string& programFolder, const std::string& driver);

}  // namespace ulxgui
