// A report list whose cells can be edited in place: a double-click on a cell
// that the subclass allows opens an editor on exactly that cell. An empty or
// cancelled edit keeps the cell's text, but the subclass still hears that the
// cell's edit ended. Rows are highlighted across the full width, texts too
// wide for their cell end in "...", and the cell being edited is not drawn.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QTreeWidget>

namespace monitor {

class CListEditView : public QTreeWidget {
    Q_OBJECT

public:
    explicit CListEditView(QWidget* parent = nullptr);

    // The cell being edited, (-1, -1) when none.
    int EditedRow() const { return editRow_; }
    int EditedColumn() const { return editColumn_; }
    bool IsEditing() const { return editRow_ >= 0; }

    // Starts editing a cell when the subclass allows it; false otherwise.
    bool EditSubItem(int row, int column);

    // The text cut to the width: characters dropped from its end until it fits
    // with "..." (at least one stays); a text that fits is kept whole.
    static QString CutToWidth(const QString& text, const QFontMetrics& metrics, int width);

protected:
    virtual bool CanEditSubItem(int row, int column) const;
    virtual void OnSubItemChanged(int row, int column);

private:
    friend class CListEditDelegate;
    void EditEnded();

    int editRow_ = -1;
    int editColumn_ = -1;
};

}  // namespace monitor
