/*
 * Provides the editable grid of the parent/child forms and a delegate that gives chosen columns a
 * text box with a "..." button. The grid shows the child rows of a CShapedRecordset through its
 * Lines() proxy and stores a child row with UpdateAt when the user leaves it, when the form calls
 * StoreCurrentRow, or for every pending row in StorePendingRows. Every failure, including the
 * child model's own cell writes, goes through Report to the handler the form set. SetEditing
 * switches the edit triggers, the child model and the widget's enabled state together. The
 * showingRefused_ flag keeps a jump to a refused row from storing the row it leaves.
 */
#include "manager/shell/data/record_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/shaped_recordset.h"

namespace manager {

CPickButtonDelegate::CPickButtonDelegate(PickHandler pick, Typing typing, QObject* parent)
    : QStyledItemDelegate(parent), pick_(std::move(pick)), typing_(typing) {}

// The editor's focus goes to the line edit. The click handler holds a QPersistentModelIndex, so it
// follows the cell if rows move, and it calls nothing once that cell is removed or when no pick
// handler was given.
QWidget* CPickButtonDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    auto* editor = new QWidget(parent);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = new QLineEdit(editor);
    text->setObjectName("pickText");
    text->setReadOnly(typing_ == Typing::Discarded);
    auto* button = new QToolButton(editor);
    button->setObjectName("pickButton");
    button->setText("...");
    layout->addWidget(text, 1);
    layout->addWidget(button);
    editor->setFocusProxy(text);
    const QPersistentModelIndex cell(index);
    // The std::function is captured by copy, so the button's handler does not depend on the
    // delegate's own member.
    QObject::connect(button, &QToolButton::clicked, editor, [pick = pick_, cell] {
        if (pick && cell.isValid()) pick(cell);
    });
    return editor;
}

void CPickButtonDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* text = editor->findChild<QLineEdit*>("pickText"))
        text->setText(index.data(Qt::EditRole).toString());
}

void CPickButtonDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    // With Discarded the line edit's text is never written back, so closing the editor cannot put
    // that text over a value the pick handler set.
    if (typing_ == Typing::Discarded) return;
    if (auto* text = editor->findChild<QLineEdit*>("pickText"))
        model->setData(index, text->text(), Qt::EditRole);
}

CRecordGrid::CRecordGrid(CShapedRecordset& data, QWidget* parent)
    : QTableView(parent), data_(data) {
    setObjectName("grdDataGrid");
    setModel(&data_.Lines());
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are the font's height plus 6 pixels: a 14-pixel font gives 20-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The grid starts browsing: no edit triggers and disabled.
    SetEditing(false);
    // Leaving a row stores it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) {
                // Nothing is stored while not editing, while ShowRefusedRow moves the grid, or on
                // the first current row, which has no previous one.
                if (!editing_ || showingRefused_ || !previous.isValid()) return;
                // The proxy row is mapped to the child model, whose row number is the child
                // recordset's index, as in the RowInserted handler below.
                const QModelIndex source = data_.Lines().mapToSource(previous);
                if (source.isValid()) StoreRow(source.row());
            });
    // Writes made by editing a cell fail inside the child model; they are reported the same way as
    // failed row stores.
    data_.ChildModel().SetWriteFailureHandler([this](const CErrorInfo& info) { Report(info); });
    // A row begun on the add-row line becomes the current row, so that leaving it stores it.
    connect(&data_.Child(), &CRecordset::RowInserted, this, [this](int childIndex) {
        // The current column is kept, or column 0 when there is none (-1 becomes 0). Making the
        // new row current fires currentRowChanged for the row that was left, which stores that
        // row.
        const QModelIndex row = data_.Lines().mapFromSource(
            data_.ChildModel().index(childIndex, std::max(currentIndex().column(), 0)));
        // NoUpdate moves only the current index and leaves the selection as it is.
        if (row.isValid()) selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    });
}

void CRecordGrid::SetEditing(bool editing) {
    editing_ = editing;
    data_.ChildModel().SetEditing(editing, editing);
    setEditTriggers(editing
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                        : QAbstractItemView::NoEditTriggers);
    // While not editing, the grid is disabled, so it takes neither clicks nor focus.
    setEnabled(editing);
}

void CRecordGrid::SetWriteFailureHandler(std::function<void(const CErrorInfo&)> handler) {
    writeFailure_ = std::move(handler);
}

void CRecordGrid::SetPickColumns(std::set<int> sections, CPickButtonDelegate::PickHandler pick,
                                 CPickButtonDelegate::Typing typing) {
    // One delegate, owned by the grid, serves every listed column; each call makes a new one.
    auto* delegate = new CPickButtonDelegate(std::move(pick), typing, this);
    for (int section : sections) setItemDelegateForColumn(section, delegate);
}

void CRecordGrid::Report(const CErrorInfo& info) const {
    // Without a handler, failures are dropped silently.
    if (writeFailure_) writeFailure_(info);
}

int CRecordGrid::CurrentChildIndex() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? data_.ChildIndex(current.row()) : -1;
}

bool CRecordGrid::StoreRow(int childIndex) {
    CRecordset& child = data_.Child();
    // A negative index (no row) and a row with nothing pending both count as stored. After a
    // failure, UpdateAt has not cleared the row's flags, so the row stays pending.
    if (childIndex < 0 || !child.HasPendingChanges(childIndex)) return true;
    try {
        child.UpdateAt(childIndex);
        return true;
    } catch (const CDataError& error) {
        Report(error.Info());
        return false;
    }
}

void CRecordGrid::CommitOpenEditor() {
    // Only an open editor is committed; commitData runs the delegate's setModelData, so typed text
    // becomes part of the store.
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    // indexWidget finds only a widget set on the cell itself; otherwise the focused widget is
    // taken as the editor.
    if (!editor) editor = focusWidget();
    if (editor) commitData(editor);
}

bool CRecordGrid::StoreCurrentRow() {
    CommitOpenEditor();
    return StoreRow(CurrentChildIndex());
}

bool CRecordGrid::StorePendingRows() {
    CommitOpenEditor();
    CRecordset& child = data_.Child();
    // Rows are stored in child order. The first failure stops the loop, and the rows after it stay
    // pending.
    for (int i = 0; i < child.RecordCount(); ++i) {
        if (!child.HasPendingChanges(i)) continue;
        try {
            child.UpdateAt(i);
        } catch (const CDataError& error) {
            // The refused row is made current before the report, so the message refers to the row
            // on screen.
            ShowRefusedRow(i);
            Report(error.Info());
            return false;
        }
    }
    return true;
}

void CRecordGrid::ShowRefusedRow(int childIndex) {
    const QModelIndex row = data_.Lines().mapFromSource(
        data_.ChildModel().index(childIndex, std::max(currentIndex().column(), 0)));
    if (!row.isValid()) return;
    // Only shown: the line left for it is not stored on the way, nor reported twice.
    showingRefused_ = true;
    setCurrentIndex(row);
    showingRefused_ = false;
    scrollTo(row);
}

void CRecordGrid::keyPressEvent(QKeyEvent* event) {
    // Delete acts only while editing and with no cell editor open, so Delete inside an editor
    // still deletes text.
    if (editing_ && event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        const int childIndex = CurrentChildIndex();
        if (childIndex >= 0) {
            try {
                // The row is deleted from the database at once, or only dropped when it was never
                // stored. A failure leaves it in the grid.
                data_.Child().DeleteAt(childIndex);
            } catch (const CDataError& error) {
                Report(error.Info());
            }
        }
        // The key is accepted even when there is no row or the delete failed, so the view does not
        // handle it as well.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace manager
