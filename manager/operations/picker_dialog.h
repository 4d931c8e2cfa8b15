#pragma once
// What the two pickers of a work-order line share: a caption, one combo box whose text
// may also be typed, OK (Enter) and Cancel (Esc). Non-modal, deleted when closed; OK
// hands the choice on, then closes.

#include <QDialog>
#include <cstdint>

class QComboBox;

namespace manager {

class CManagerContext;

struct CPickerDesign {
    const char* name;  // the dialog's object name
    const char* title;
    int16_t titleId;
    const char* label;
    int16_t labelId;
    const char* boxName;
};

class CPickerDialog : public QDialog {
public:
    CPickerDialog(const CManagerContext& context, const CPickerDesign& design, QWidget* parent);

protected:
    QComboBox& Box() const { return *box_; }
    const CManagerContext& Context() const { return context_; }
    // The icon and the language texts, as the picker loads.
    void Translate();
    // OK: the picker hands on what the box holds.
    virtual void HandOn() = 0;

private:
    const CManagerContext& context_;
    QComboBox* box_;
};

}  // namespace manager
