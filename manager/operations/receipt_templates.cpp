#include "manager/operations/receipt_templates.h"

#include <filesystem>
#include <system_error>

namespace manager {

std::string TemplateFolderOf(const std::string& startFolder) {
    std::string folder = startFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t cut = folder.rfind('/');
    return (cut == std::string::npos ? std::string() : folder.substr(0, cut + 1)) + "Reciept/PC/";
}

std::vector<std::string> ListReceiptTemplates(const std::string& templateFolder) {
    namespace fs = std::filesystem;
    std::vector<std::string> templates;
    std::error_code ec;
    fs::directory_iterator it(templateFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name == "ReadMePC.txt") continue;
        templates.push_back(templateFolder + name);
    }
    return templates;
}

}  // namespace manager
