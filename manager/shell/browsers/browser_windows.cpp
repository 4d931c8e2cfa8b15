/*
 * Registers an opener in parts.windows for each View browser item, keyed by menu item.
 */
#include "manager/shell/browsers/browser_windows.h"

#include <memory>

#include "manager/shell/browsers/tabular_browser.h"
#include "manager/shell/browsers/view_transaction.h"
#include "manager/shell/window_host.h"

namespace manager {

void AddBrowserWindows(CManagerParts& parts) {
    parts.windows["mnuViewTransaction"] = &OpenRecordForm<CViewTransaction>;
    for (const CBrowserMember& member : BrowserMembers()) {
        // member refers into the table BrowserMembers keeps for the program's life. A browser that
        // fails to load is deleted, and nullptr is returned.
        parts.windows[member.menuItem] = [&member](CManagerContext& context,
                                                   QWidget* parent) -> QWidget* {
            auto browser = std::make_unique<CTabularBrowser>(context, member, parent);
            return browser->IsLoaded() ? browser.release() : nullptr;
        };
    }
}

}  // namespace manager
