// Gives a module a new bus address: the new address typed in hexadecimal,
// checked against the control family's range, sent to the module's current
// address through the engine. The control keeps its own address.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "controls/framework/framework_dialogs.h"

class QLineEdit;
class QLabel;

namespace controls {

// The leading hexadecimal digits of the text as a number (no prefix, no sign,
// no blanks); 0 when there are none. Values past 32 bits stay past the range.
uint64_t LeadingHexValue(const std::string& text);

class CChangeAddressDlg : public QDialog {
public:
    CChangeAddressDlg(QWidget* parent, const ChangeAddressSpec& spec);

    // Set by the caller before DoModal.
    int32_t address = 0;
    std::string rpName;  // carried, not used
    std::string serverName;

    int DoModal();
    void OnInitDialog();
    void OnOK();

private:
    ChangeAddressSpec spec_;
    QLineEdit* edit_;
    QLabel* range_;
};

}  // namespace controls
