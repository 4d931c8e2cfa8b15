/*
 * Implements a row list whose cells can be edited in place one at a time. Editing starts only
 * through EditSubItem, either from a double-click or from a caller, and only where CanEditSubItem
 * allows. The delegate's closeEditor then runs EditEnded, which calls OnSubItemChanged. editRow_
 * and editColumn_ mark the cell being edited and are -1 otherwise; the delegate reads them to
 * leave that cell unpainted under its editor.
 */
#include "monitor/list_edit_view.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace monitor {

// Draws the rows as the list wants them and runs the in-place editor.
class CListEditDelegate : public QStyledItemDelegate {
public:
    explicit CListEditDelegate(CListEditView& list) : QStyledItemDelegate(&list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // No highlight anywhere while a cell is being edited.
        const bool highlight = selected && !list_.IsEditing();
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, highlight ? palette.highlight() : palette.base());
        // The edited cell gets only its background; the editor covers it.
        if (index.row() == list_.EditedRow() && index.column() == list_.EditedColumn()) return;
        // Column 0 in its label; the others in a strip 4 pixels in from the
        // column's start and 8 from its end.
        const QRect strip = index.column() == 0 ? option.rect.adjusted(2, 0, -2, 0)
                                                : option.rect.adjusted(4, 0, -8, 0);
        const QString text =
            CListEditView::CutToWidth(index.data().toString(), option.fontMetrics, strip.width());
        const Qt::Alignment horizontal =
            static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt()) &
            Qt::AlignHorizontal_Mask;
        painter->setPen(highlight ? palette.highlightedText().color() : palette.text().color());
        painter->drawText(
            strip,
            (horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
            text);
        // The focus rectangle is drawn once per row, from column 0, across the whole viewport
        // width.
        if (index.column() == 0 && (option.state & QStyle::State_HasFocus) && list_.hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.rect = QRect(option.rect.left(), option.rect.top(), list_.viewport()->width(),
                               option.rect.height());
            focus.state = QStyle::State_KeyboardFocusChange;
            list_.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &list_);
        }
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("listEditor");
        editor->setFrame(false);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(index.data().toString());
    }

    // An empty text keeps the cell as it was.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        if (!text.isEmpty()) model->setData(index, text);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }

private:
    CListEditView& list_;
};

CListEditView::CListEditView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setIndentation(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // No built-in trigger is set, so every edit goes through EditSubItem and its checks.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    auto* delegate = new CListEditDelegate(*this);
    setItemDelegate(delegate);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { EditEnded(); });
    // A double-click offers the clicked cell; EditSubItem turns down rows and columns out of
    // range, and a second edit while one is open.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        EditSubItem(indexOfTopLevelItem(item), column);
    });
}

bool CListEditView::CanEditSubItem(int, int) const {
    return false;
}

void CListEditView::OnSubItemChanged(int, int) {}

bool CListEditView::EditSubItem(int row, int column) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount() || IsEditing() ||
        !CanEditSubItem(row, column))
        return false;
    editRow_ = row;
    editColumn_ = column;
    // editItem opens an editor only on an editable item.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item, column);
    // If no editor opened, the cell marks are cleared again and the call reports failure.
    if (state() != QAbstractItemView::EditingState) {
        editRow_ = editColumn_ = -1;
        return false;
    }
    return true;
}

void CListEditView::EditEnded() {
    const int row = editRow_;
    const int column = editColumn_;
    if (row < 0) return;
    // closeEditor comes on a cancelled edit as well as a committed one, so OnSubItemChanged runs
    // either way, while the cell marks still hold.
    OnSubItemChanged(row, column);
    editRow_ = editColumn_ = -1;
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        // The edited row is left unselected and not current.
        item->setSelected(false);
        if (currentItem() == item) setCurrentItem(nullptr);
    }
    // Repaints so the edited cell's text and the highlights show again.
    viewport()->update();
}

QString CListEditView::CutToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString dots = "...";
    // Characters come off the end until the text plus "..." fits, but one always stays; if even
    // that is too wide, the result is wider than the given width.
    QString cut = text;
    while (cut.size() > 1 && metrics.horizontalAdvance(cut + dots) > width) cut.chop(1);
    return cut + dots;
}

}  // namespace monitor
