#pragma once
// The five tabular browsers: one window class showing a whole query as a read-only grid
// (transactions, users, tank filling history, message history, docked transactions),
// driven by a table of members. Refresh reads the rows anew and starts at the first; a
// Refresh that fails leaves the grid empty until one succeeds.

#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/shell/data/record_form.h"

class QLabel;

namespace manager {

struct CBrowserColumn {
    const char* field;
    int16_t captionId;
    CDisplayFormat format = CDisplayFormat::AsStored;
};

struct CBrowserMember {
    const char* windowName;  // "ViewUsersTab"
    const char* menuItem;    // the View item that opens it
    int16_t titleId;
    const char* designTitle;
    int16_t gridCaptionId;
    const char* query;
    // The grid's columns left to right, whatever order the query has.
    std::vector<CBrowserColumn> columns;
};

const std::vector<CBrowserMember>& BrowserMembers();

class CTabularBrowser : public CRecordForm {
public:
    CTabularBrowser(CManagerContext& context, const CBrowserMember& member,
                    QWidget* parent = nullptr);

    QTableView* Grid() const { return grid_; }
    void OnRefresh() override;

protected:
    void OnModelCreated() override;

private:
    QTableView* grid_;
    QLabel* gridCaption_;
};

}  // namespace manager
