// The item list of edit mode: address, module, caption, position and engine
// host of every layout item, in creation order. It follows the document's
// selection and sets it, and lets the user edit X, Y and Server in place;
// keys go to the document except while a cell is being edited.
#pragma once

#include "monitor/doc_view.h"
#include "monitor/list_edit_view.h"

namespace monitor {

class CVistra2Doc;

enum PropColumn {
    COL_ADDRESS = 0,
    COL_MODULE = 1,
    COL_TYPE = 2,
    COL_X = 3,
    COL_Y = 4,
    COL_SERVER = 5,
};

class CPropView : public CListEditView, public CDocView {
    Q_OBJECT

public:
    explicit CPropView(CVistra2Doc& document, QWidget* parent = nullptr);
    ~CPropView() override;

    void OnUpdate(CDocView* sender, int hint, CGoOcx* item) override;
    CGoOcx* ItemAt(int row) const;
    int RowOf(const CGoOcx* item) const;

protected:
    bool CanEditSubItem(int row, int column) const override;
    void OnSubItemChanged(int row, int column) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AppendRow(CGoOcx* item);
    void WritePosition(QTreeWidgetItem* row, const CGoOcx& item);
    void ShowSelection();
    void TakeSelection();

    CVistra2Doc& doc_;
    bool showingSelection_ = false;
};

}  // namespace monitor
