#pragma once
// The record form of the presets and the work orders: one key at a time in a combo box
// (a preset code, a work-order number), the rows of that key as lines in a grid.
//
// Keys are added, renamed and deleted as a whole: Add stores one row holding only the
// new key; a rename moves every row of the old key to the new one (merging with a key
// that exists) in one statement; Delete removes every row of the key in one statement.
// The grid stores each line as the user leaves it; Update stores the line being edited
// and every line the grid could not store when it was left (a line refused again is
// reported and made current, and the form stays editing), then reads everything again
// and comes back to the stored key. While adding, a
// click into the grid stores the new key and goes on editing it.

#include <QPointer>
#include <memory>

#include "manager/shell/data/record_form.h"
#include "manager/shell/data/record_grid.h"
#include "manager/shell/data/shaped_recordset.h"

class QComboBox;
class QLabel;

namespace manager {

// Where the two forms differ.
struct CKeyGridSpec {
    std::string table;
    CColumn key;
    std::vector<CColumn> lineColumns;
    std::string lineOrder;
    std::vector<CModelColumn> gridColumns;
    std::string comboName;  // "cboPresetCode0"
    const char* keyLabel;   // design text of the key's label
    int16_t keyLabelId;
    const char* gridCaption;  // design text of the grid's caption
    int16_t gridCaptionId;
    std::string loadStatus;   // the status once the form has loaded
    std::string selectTitle;  // the title of a failed choice in the key list
    // Typing a key acts while editing too (the presets), not only while adding.
    bool typingWhileEditing = false;
};

class CKeyGridForm : public CRecordForm {
public:
    CKeyGridForm(CManagerContext& context, CKeyGridSpec spec, QWidget* parent);
    ~CKeyGridForm() override;

    // False when the data could not be read (reported): the window is not to be shown.
    bool Loaded() const { return loaded_; }
    CShapedRecordset& Data() { return *data_; }
    CRecordGrid& Grid() { return *grid_; }
    QComboBox& KeyBox() { return *keyBox_; }

    void OnAdd() override;
    void OnEdit() override;
    void OnUpdate() override;
    void OnCancel() override;
    void OnDelete() override;

protected:
    // Before LoadForm: room for the form's own controls below the grid.
    QVBoxLayout* BelowGrid() const { return belowGrid_; }
    // At the end of the derived form's constructor.
    void LoadForm();

    virtual void EnableGridEditing();
    virtual void DisableGridEditing();
    // A line the grid could not store, or a value it could not take.
    virtual void ReportGridFailure(const CErrorInfo& info) = 0;
    // Update while editing has found a new key: false refuses it (the form has said why).
    virtual bool AcceptRename(const std::string& newKey);

    void OnModelCreated() override;
    void RequeryPrimary() override;
    void OnKeyTextChanged(const QString& text) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Update's body; false when it stopped before storing (reported or refused).
    bool StoreKey();
    void OnGridClicked();

    CKeyGridSpec spec_;
    QComboBox* keyBox_;
    QLabel* gridCaption_;
    QVBoxLayout* gridArea_;
    QVBoxLayout* belowGrid_;
    std::unique_ptr<CShapedRecordset> data_;
    CRecordGrid* grid_ = nullptr;
    bool loaded_ = false;
};

}  // namespace manager
