/*
 * Finds the receipt template folders and lists their files. TemplateFoldersOf gives the site and
 * program folders in the service's read order, and ListReceiptTemplates merges the folders'
 * listings so that an earlier folder's name wins. DefaultTemplatePath picks the starting template
 * from the same folder list. File-system errors end a listing early instead of raising.
 */
#include "manager/operations/receipt_templates.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "platform/fs/site_folder.h"

namespace manager {

std::string TemplateFolderOf(const std::string& startFolder) {
    std::string folder = startFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t cut = folder.rfind('/');
    // A folder with no '/' at all, such as "manager", gives the bare relative "Reciept/PC/".
    return (cut == std::string::npos ? std::string() : folder.substr(0, cut + 1)) + "Reciept/PC/";
}

std::vector<std::string> ListReceiptTemplates(const std::string& templateFolder) {
    namespace fs = std::filesystem;
    std::vector<std::string> templates;
    std::error_code ec;
    fs::directory_iterator it(templateFolder, ec);
    // An error when opening or advancing the iterator ends the loop, so a missing or unreadable
    // folder yields only what was listed up to that point.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name == "ReadMePC.txt") continue;
        templates.push_back(templateFolder + name);
    }
    return templates;
}

std::vector<std::string> TemplateFoldersOf(const std::string& startFolder) {
    std::vector<std::string> folders{platform::SiteFolder() + "Reciept/PC/"};
    const std::string program = TemplateFolderOf(startFolder);
    // When the two folders are equal, the folder is listed once, so its files are not read twice.
    if (program != folders.front()) folders.push_back(program);
    return folders;
}

std::vector<std::string> ListReceiptTemplates(const std::vector<std::string>& templateFolders) {
    std::vector<std::string> templates;
    std::set<std::string> names;
    for (const std::string& folder : templateFolders) {
        for (std::string& path : ListReceiptTemplates(folder)) {
            // The name relative to its folder is the key, compared case-sensitively; a site
            // "A.txt" and a program "A.txt" give only the site path.
            if (names.insert(path.substr(folder.size())).second) templates.push_back(std::move(path));
        }
    }
    return templates;
}

std::string DefaultTemplatePath(const std::vector<std::string>& templateFolders) {
    std::error_code ec;
    for (const std::string& folder : templateFolders) {
        if (std::filesystem::is_regular_file(folder + kDefaultTemplate, ec)) return folder + kDefaultTemplate;
    }
    // When no folder holds the file, the path in the last folder is returned even though nothing
    // exists there; an empty folder list gives the bare name.
    return templateFolders.empty() ? std::string(kDefaultTemplate) : templateFolders.back() + kDefaultTemplate;
}

}  // namespace manager
