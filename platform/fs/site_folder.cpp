/*
 * Works out where site files are looked for: $VANTOR_SITEDIR or the fixed default first, then the
 * program's own folder. Both folders are given a trailing slash so a name can be appended.
 * FindSiteFile picks the site copy only when stat finds it there; otherwise it names the program
 * folder's copy without checking it.
 */
#include "platform/fs/site_folder.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/dynlib/dynamic_library.h"
#include "platform/fs/paths.h"

namespace platform {
namespace {

std::string WithSlash(std::string_view folder) {
    std::string out = FromWindowsPath(folder);
    // An empty folder stays empty rather than becoming "/", so it never turns into the filesystem
    // root.
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace

std::string SiteFolder() {
    const char* env = std::getenv("VANTOR_SITEDIR");
    // A relative or empty variable is ignored, so the working directory never chooses the site
    // folder.
    if (env && env[0] == '/') return WithSlash(env);
    return WithSlash(kSystemSiteFolder);
}

std::vector<std::string> SiteFileFolders(std::string_view programFolder) {
    std::vector<std::string> folders{SiteFolder()};
    const std::string program = WithSlash(programFolder);
    // Compared after both are slash-terminated, so "/opt/x" and "/opt/x/" count as one folder.
    if (program != folders.front()) folders.push_back(program);
    return folders;
}

std::string FindSiteFile(std::string_view name, std::string_view programFolder) {
    const std::string path = FromWindowsPath(name);
    if (path.empty() || path.front() == '/') return path;
    const std::string site = ResolveInProgramFolder(path, SiteFolder());
    struct stat st {};
    if (::stat(site.c_str(), &st) == 0) return site;
    return ResolveInProgramFolder(path, WithSlash(programFolder));
}

}  // namespace platform
