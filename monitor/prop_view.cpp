/*
 * Shows the document's items as rows and ties each row to its CGoOcx by storing the pointer in the
 * address column. ItemAt reads that pointer back, and RowOf finds a row by scanning. OnUpdate
 * turns the document's hints into row changes while showingSelection_ is set, so the list's own
 * selection signals are not sent back. TakeSelection rebuilds the document's selection from the
 * selected rows and tells the other views. Edited X, Y and Server cells are written into the item,
 * mark the document modified and go out as hints.
 */
#include "monitor/prop_view.h"

#include <QKeyEvent>
#include <cstdlib>

#include "monitor/go_ocx.h"
#include "monitor/layout_record.h"
#include "monitor/vistra2_doc.h"

namespace monitor {
namespace {

// The role that holds the item pointer, kept apart from the text shown in the same cell.
constexpr int kItemRole = Qt::UserRole;

struct Column {
    const char* title;
    int width;
};
// Titles and widths in pixels, in the order of PropColumn.
constexpr Column kColumns[] = {{"Address", 55}, {"Module", 60}, {"Type", 60},
                               {"X", 40},       {"Y", 40},      {"Server", 100}};

// Position texts as the user types them: C notation (decimal, 0x hexadecimal,
// leading-0 octal), read as unsigned.
int32_t PositionOf(const QString& text) {
    // Base 0 reads "0x20" as 32, "010" as 8 and "25" as 25. Text that is not a number gives 0.
    return static_cast<int32_t>(std::strtoul(text.toStdString().c_str(), nullptr, 0));
}

}  // namespace

CPropView::CPropView(CVistra2Doc& document, QWidget* parent)
    : CListEditView(parent), doc_(document) {
    setObjectName("id255");
    QStringList titles;
    for (const Column& c : kColumns) titles << c.title;
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        setColumnWidth(i, kColumns[i].width);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { TakeSelection(); });
    // Registers for hints; the destructor unregisters, so the document never calls a destroyed
    // view.
    doc_.AddView(this);
}

CPropView::~CPropView() {
    doc_.RemoveView(this);
}

CGoOcx* CPropView::ItemAt(int row) const {
    const QTreeWidgetItem* line = topLevelItem(row);
    // The pointer is not owned: the document owns the item, and the row only points at it.
    return line ? reinterpret_cast<CGoOcx*>(line->data(COL_ADDRESS, kItemRole).value<quintptr>())
                : nullptr;
}

int CPropView::RowOf(const CGoOcx* item) const {
    // A linear search; an item that is not listed gives -1.
    for (int row = 0; row < topLevelItemCount(); ++row)
        if (ItemAt(row) == item) return row;
    return -1;
}

void CPropView::WritePosition(QTreeWidgetItem* row, const CGoOcx& item) {
    row->setText(COL_X, QString::number(item.X()));
    row->setText(COL_Y, QString::number(item.Y()));
}

void CPropView::AppendRow(CGoOcx* item) {
    auto* row = new QTreeWidgetItem(this);
    // The pointer stored here is what ItemAt, RowOf and the selection rely on.
    row->setData(COL_ADDRESS, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    row->setText(COL_ADDRESS, QString::fromStdString(UnpaddedHexAddress(item->Address())));
    row->setText(COL_MODULE, QString::fromStdString(item->Module()));
    row->setText(COL_TYPE, QString::fromStdString(item->Type()));
    WritePosition(row, *item);
    row->setText(COL_SERVER, QString::fromStdString(item->Server()));
}

void CPropView::OnUpdate(CDocView*, int hint, CGoOcx* item) {
    // What the list does on a hint is no choice of the user's: its own
    // selection changes meanwhile do not reach the document.
    const bool showing = showingSelection_;
    showingSelection_ = true;
    switch (hint) {
        case HINT_ADD_ITEM:
            if (item) AppendRow(item);
            break;
        case HINT_MOVE_ITEM:
            if (item) {
                // For an unlisted item RowOf gives -1, topLevelItem gives null and nothing is
                // written.
                if (QTreeWidgetItem* row = topLevelItem(RowOf(item))) WritePosition(row, *item);
            }
            break;
        case HINT_LOADED:
            clear();
            // The rows are rebuilt from the document in creation order.
            for (const auto& own : doc_.Items()) AppendRow(own.get());
            break;
        case HINT_NEW:
            clear();
            break;
        case HINT_REMOVE_ITEM:
            // Deleting a tree item also removes it from the list. For row -1 the pointer is null
            // and the delete does nothing.
            delete topLevelItem(RowOf(item));
            break;
        case HINT_SELECTION:
            ShowSelection();
            break;
        default:
            break;
    }
    showingSelection_ = showing;
}

void CPropView::ShowSelection() {
    for (int row = 0; row < topLevelItemCount(); ++row)
        topLevelItem(row)->setSelected(doc_.IsSelected(ItemAt(row)));
}

void CPropView::TakeSelection() {
    // Selection changes made while a hint is shown are not taken.
    if (showingSelection_) return;
    std::vector<CGoOcx*>& selection = doc_.Selection();
    // The document's selection is replaced by the rows in list order, not by the order of the
    // clicks.
    selection.clear();
    for (int row = 0; row < topLevelItemCount(); ++row)
        if (topLevelItem(row)->isSelected()) selection.push_back(ItemAt(row));
    // UpdateAllViews skips the sender, so this view does not show the selection to itself again.
    doc_.UpdateAllViews(this, HINT_SELECTION);
}

bool CPropView::CanEditSubItem(int, int column) const {
    // Address, module and type stay read-only.
    return column == COL_X || column == COL_Y || column == COL_SERVER;
}

void CPropView::OnSubItemChanged(int row, int column) {
    CGoOcx* item = ItemAt(row);
    QTreeWidgetItem* line = topLevelItem(row);
    if (!item || !line) return;
    if (column == COL_X || column == COL_Y) {
        // Both cells are read again, because an edit of one still sets the whole position.
        const int32_t x = PositionOf(line->text(COL_X));
        const int32_t y = PositionOf(line->text(COL_Y));
        item->SetPosition(x, y);
        // A position beyond what a window takes was held to it: the list
        // shows where the item went.
        if (item->X() != x || item->Y() != y) WritePosition(line, *item);
        doc_.SetModifiedFlag(true);
        doc_.UpdateAllViews(this, HINT_MOVE_ITEM, item);
    } else if (column == COL_SERVER) {
        // A new server needs new controls, so the other views get HINT_LOADED rather than a
        // single-item hint.
        item->SetServer(line->text(COL_SERVER).toStdString());
        doc_.SetModifiedFlag(true);
        // Every control is made again, with its engine host.
        doc_.UpdateAllViews(this, HINT_LOADED);
    }
}

void CPropView::keyPressEvent(QKeyEvent* event) {
    // While a cell editor is open, keys go to it so typing and Escape work there.
    if (IsEditing()) {
        CListEditView::keyPressEvent(event);
        return;
    }
    doc_.OnKeyCommand(event->key());
    // Accepting the event keeps every key from reaching the parent widget.
    event->accept();
}

}  // namespace monitor
