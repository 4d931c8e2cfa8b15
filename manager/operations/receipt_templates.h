#pragma once
// Where the receipt templates lie and which of them the receipt set-up offers. The
// database service prints templates from "Reciept/PC/" in the program folder, the folder
// above the manager's own.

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

// The template a new row starts with.
inline constexpr const char* kDefaultTemplate = "HubroStar.txt";

}  // namespace manager
