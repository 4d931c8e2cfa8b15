#pragma once
// A parent/child recordset over one table, as the preset and work-order forms show it:
// the parent rows are the table's distinct keys in key order; the child rows (the
// table's rows with the chosen columns and order) are read once and related to the
// current parent in the client, matching the key as the database compares text (without
// regard to case). A row added in the child grid gets the parent's key; a parent added
// alone inserts one row holding only its key. A parent without a key (NULL, or a row
// being added) has no lines.
//
// A record form that owns the parent (its main recordset over the distinct keys) gives
// it to the constructor and opens it itself, after OpenLines().

#include <QSortFilterProxyModel>
#include <memory>
#include <string>

#include "manager/shell/data/recordset.h"
#include "manager/shell/data/recordset_model.h"

namespace manager {

// Shows the child rows whose key column equals the key (ASCII letters in any case).
class CKeyFilterProxy : public QSortFilterProxyModel {
public:
    CKeyFilterProxy(int keySection, QObject* parent = nullptr);
    void SetKey(std::optional<std::string> key);
    const std::optional<std::string>& Key() const { return key_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int keySection_;
    std::optional<std::string> key_;  // nothing: no parent, no rows
};

class CShapedRecordset {
public:
    // `key` names the relation; `childColumns` are read from the table in `childOrder`,
    // and the model shows `gridColumns` (which must include the key's field).
    CShapedRecordset(platform::odbc::Connection& connection, std::string table, CColumn key,
                     std::vector<CColumn> childColumns, std::string childOrder,
                     std::vector<CModelColumn> gridColumns);
    // Over a parent the caller owns: a DistinctKeys recordset of the same table and key.
    CShapedRecordset(CRecordset& parent, platform::odbc::Connection& connection,
                     std::string table, CColumn key, std::vector<CColumn> childColumns,
                     std::string childOrder, std::vector<CModelColumn> gridColumns);
    ~CShapedRecordset();

    // Opens the lines and the parent.
    void Open();
    // Reads the lines (again) and relates them to the parent's current row.
    void OpenLines();
    CRecordset& Parent() { return parent_; }
    CRecordset& Child() { return child_; }
    CRecordsetModel& ChildModel() { return childModel_; }
    // The child rows of the current parent (the grid's model).
    CKeyFilterProxy& Lines() { return lines_; }
    const std::string& KeyField() const { return key_.name; }

    // The child row of a grid row, -1 for none (the add-row line).
    int ChildIndex(int gridRow) const;

private:
    void Relate();
    void FollowParent();

    CColumn key_;
    std::unique_ptr<CRecordset> ownParent_;
    CRecordset& parent_;
    CRecordset child_;
    CRecordsetModel childModel_;
    CKeyFilterProxy lines_;
};

}  // namespace manager
