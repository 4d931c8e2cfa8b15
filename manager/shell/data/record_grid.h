#pragma once
// The editable grid of the parent/child forms, on a CShapedRecordset's lines: a row is
// stored when the user leaves it (a refused row is reported and stays pending, so the
// form's Update stores it or shows it again); while editing the grid has an add-row line at the end
// and Delete removes the current row; chosen columns get a pick button ("...") that asks
// the form for a value. Write failures go to the form's handler, which reports them.

#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <set>

#include "manager/shell/error_box.h"

namespace manager {

class CShapedRecordset;

// An editor with a "..." button for chosen columns: the button asks for a value. Where
// only the button may set the value (`typing` false), the cell's text cannot be typed over.
class CPickButtonDelegate : public QStyledItemDelegate {
public:
    using PickHandler = std::function<void(const QModelIndex& index)>;
    enum class Typing { Kept, Discarded };
    CPickButtonDelegate(PickHandler pick, Typing typing, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    PickHandler pick_;
    Typing typing_;
};

class CRecordGrid : public QTableView {
public:
    explicit CRecordGrid(CShapedRecordset& data, QWidget* parent = nullptr);

    // The grid's switches: editing (update, add, delete) on or off.
    void SetEditing(bool editing);
    bool Editing() const { return editing_; }
    // Where failed writes go.
    void SetWriteFailureHandler(std::function<void(const CErrorInfo&)> handler);
    // Columns (sections) whose cells are picked with a "..." button; with Typing::Discarded
    // only the button sets them.
    void SetPickColumns(std::set<int> sections, CPickButtonDelegate::PickHandler pick,
                        CPickButtonDelegate::Typing typing = CPickButtonDelegate::Typing::Kept);
    // Stores the current row's pending values now (as leaving the row does); false after
    // a failure, which has been reported.
    bool StoreCurrentRow();
    // Stores every line still pending: the one being edited and any the user left after
    // it was refused. The first line refused again becomes the current line and is
    // reported; the lines after it stay pending. False then.
    bool StorePendingRows();
    // The child row the grid's current row shows, -1 for none.
    int CurrentChildIndex() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool StoreRow(int childIndex);
    void CommitOpenEditor();
    void ShowRefusedRow(int childIndex);
    void Report(const CErrorInfo& info) const;

    CShapedRecordset& data_;
    bool editing_ = false;
    bool showingRefused_ = false;
    std::function<void(const CErrorInfo&)> writeFailure_;
};

}  // namespace manager
