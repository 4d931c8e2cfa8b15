#pragma once
// The main window's menu tree: item names, the ids of their captions, and which items
// need access level 2 (with the text id of the refused window's title).

#include <cstdint>
#include <string>
#include <vector>

namespace manager {

struct CMenuItem {
    const char* name;
    int16_t textId;  // 0: a separator
    std::vector<CMenuItem> children;
    // Items of the Manage menu: the title id of the box that refuses them below level 2.
    int16_t refusedTitleId = 0;

    bool IsSeparator() const { return textId == 0; }
    bool IsSubMenu() const { return !children.empty(); }
};

// File, View, Manage, Reports, Window, Help in menu-bar order.
const std::vector<CMenuItem>& MainMenuTree();
// The Reports menu (mnuReports) alone.
const CMenuItem& ReportsMenu();
// The names of the report commands (every item of the Reports menu without children),
// in menu order.
std::vector<std::string> ReportCommandNames();

}  // namespace manager
