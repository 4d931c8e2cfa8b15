#pragma once
// The site folder: files a workshop adds or changes for itself (receipt templates in
// "Reciept/PC/", the web-service client file, a dealer-system driver and its INI file).
// An installed program folder is read-only, so a site puts them there; the programs look
// for such a file in the site folder first and beside themselves second, under the same
// name, so a build whose program folder holds them works as before.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kSystemSiteFolder = "/var/lib/vantor/site";

// $VANTOR_SITEDIR when it is an absolute path, else /var/lib/vantor/site; with a
// trailing '/'. Whether it exists is not checked.
std::string SiteFolder();

// The folders a site file is looked for in, in order: SiteFolder() and then
// programFolder (given a trailing '/'), or programFolder alone when both are one.
std::vector<std::string> SiteFileFolders(std::string_view programFolder);

// A file named as a setting names it (a relative path, '\' read as '/', "X.dll" finding
// "X.so") in the site folder when it is there, else in programFolder, whether it exists
// there or not (so a message names the place the system always used). An absolute
// path is returned as it is.
std::string FindSiteFile(std::string_view name, std::string_view programFolder);

}  // namespace platform
