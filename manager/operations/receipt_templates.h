#pragma once
// Where the receipt templates lie and which of them the receipt set-up offers. The
// database service prints templates from "Reciept/PC/" in the site folder first and in
// the program folder, the folder above the manager's own, second.

#include <string>
#include <vector>

namespace manager {

// The start folder cut after its last '/' (its parent, with the '/') + "Reciept/PC/":
// "/opt/vantor/manager" gives "/opt/vantor/Reciept/PC/", "/manager" and "/" give
// "/Reciept/PC/".
std::string TemplateFolderOf(const std::string& startFolder);

// The template files of the folder as full paths, in the order the folder lists them:
// plain files only, every name but exactly "ReadMePC.txt". A missing folder has none.
std::vector<std::string> ListReceiptTemplates(const std::string& templateFolder);

// The folders the database service reads templates from, in its order: the site
// folder's "Reciept/PC/", then TemplateFolderOf(startFolder).
std::vector<std::string> TemplateFoldersOf(const std::string& startFolder);

// The templates of those folders, each folder's in the order it lists them; a name of an
// earlier folder hides the same name in a later one, as the service reads it.
std::vector<std::string> ListReceiptTemplates(const std::vector<std::string>& templateFolders);

// The template a new row starts with.
inline constexpr const char* kDefaultTemplate = "HubroStar.txt";

// kDefaultTemplate in the first folder that holds it, else in the last folder.
std::string DefaultTemplatePath(const std::vector<std::string>& templateFolders);

}  // namespace manager
