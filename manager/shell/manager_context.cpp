/*
 * Holds the program-wide folders, file paths, data source, language and access level. Every path
 * is built by joining text to the start folder. ForStartFolder fixes the start folder first, and
 * the INI path is derived from it.
 */
#include "manager/shell/manager_context.h"

#include <unistd.h>

#include <filesystem>

namespace manager {

// Trailing slashes are trimmed before the folder is stored, so "/a/b/" becomes "/a/b" and
// ParentFile gives "/a/b/../x". A lone "/" is kept.
CManagerContext CManagerContext::ForStartFolder(std::string startFolder, std::string iniFileName,
                                                std::string dataSourceName) {
    CManagerContext context;
    while (startFolder.size() > 1 && startFolder.back() == '/') startFolder.pop_back();
    context.startFolder_ = std::move(startFolder);
    std::error_code ec;
    std::filesystem::path parent =
        std::filesystem::weakly_canonical(context.startFolder_ + "/..", ec);
    // When weakly_canonical fails, the uncanonical "<start>/.." text is kept instead.
    context.programFolder_ = ec ? context.startFolder_ + "/.." : parent.string();
    // Must run after startFolder_ is set, because ParentFile builds the INI path from it.
    context.SetIniFileName(iniFileName);
    context.dataSourceName_ = std::move(dataSourceName);
    return context;
}

std::string CManagerContext::ConnectionText() const {
    return "DSN=" + dataSourceName_;
}

std::string CManagerContext::ParentFile(std::string_view name) const {
    return startFolder_ + "/../" + std::string(name);
}

std::string CManagerContext::StartFile(std::string_view name) const {
    return startFolder_ + "/" + std::string(name);
}

bool CManagerContext::RestoreStartFolder() const {
    // An empty start folder gives false without calling chdir.
    return !startFolder_.empty() && ::chdir(startFolder_.c_str()) == 0;
}

void CManagerContext::SetIniFileName(std::string_view iniFileName) {
    iniPath_ = ParentFile(iniFileName);
}

}  // namespace manager
