// Host properties: the logic program ("PLC code") of a PLC I/O or tank
// monitor module, loaded when the dialog opens, edited and saved on OK. The
// tank monitor library also offers its built-in default program. The program
// drives the module's outputs: one that was not loaded (a lost reply, another
// module type) is neither edited nor saved, so an empty edit never replaces it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "controls/framework/whole_block.h"
#include "controls/plcdialogs/plc_library.h"

class QComboBox;
class QPushButton;

namespace controls {

class CProgramEdit;

// The tank monitor library's default program for its four pump channels.
extern const char kDefaultVtrProgramName[];
extern const char kDefaultVtrProgram[];

class CHostPropertiesDlg : public QDialog {
public:
    CHostPropertiesDlg(QWidget* parent, PlcLibrary library);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string serverName;
    std::string moduleType;  // the control's data source name

    // IDOK, or 0 when the dialog ended while it opened (no engine, cancelled).
    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    // OnInitDialog: false when the dialog ended while opening.
    bool OnInitDialog();
    void OnOK();
    void OnLoadDefault();  // button 204 of the tank monitor library

    bool EditPermission() const { return editPermission_; }

private:
    PlcLibrary library_;
    CProgramEdit* edit_;
    QPushButton* ok_;
    QPushButton* load_ = nullptr;
    QComboBox* defaults_ = nullptr;
    controls::CWholeBlock program_;
    bool editPermission_ = false;
};

}  // namespace controls
