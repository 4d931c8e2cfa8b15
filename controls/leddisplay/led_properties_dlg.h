// The LED display's settings (menu entries 0x0010, 0x0011, 0x0012 and, on a
// NUM310, its PPU 0x0104), read when the dialog opens and written on OK;
// the factory values. The tank display's dialog shows its scroll times in
// place of the visible time and the clone address, and never its PPU.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/framework/dialog_controls.h"
#include "controls/framework/settings_entries.h"
#include "controls/leddisplay/led_pictures.h"
#include "engineclient/engine_link.h"

class QCheckBox;
class QLineEdit;

namespace led {

// The menu entries of the dialog, in the order they are read and written.
constexpr uint16_t kMenuVisibleTime = 0x0010;  // the tank display's interval time
constexpr uint16_t kMenuMask = 0x0011;
constexpr uint16_t kMenuCloneAddress = 0x0012;  // the tank display's scroll time-out
constexpr uint16_t kMenuPpu = 0x0104;

class CLedPropertiesDlg : public QDialog {
public:
    CLedPropertiesDlg(QWidget* parent, LedFamily family);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;  // the module type
    std::string serverName;

    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    void OnInitDialog();  // title, login, the reading
    void OnOK();
    void OnFactoryDefault();

    bool EditPermission() const { return editPermission_; }
    // The widgets by control id, as the accessors take them.
    const controls::DialogControls& Controls() const { return controls_; }

private:
    void BuildLayout();
    // The entries as the save writes them; the mask's boxes shut until read.
    void AddEntries();
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
    void Enable(int id, bool enabled);
    // The entries this display has, in order.
    std::vector<uint16_t> Entries() const;
    bool HasPpu() const { return rpName == "NUM310"; }
    // The PPU's label and edit, which NUM311s and tank displays do not use.
    void DisablePpuWhereUnused();
    // Reads the entries in order; false when the user chose Retry (start again).
    bool ReadEntries(IEngineLink* link);
    void Show(uint16_t code, uint32_t value);
    uint32_t ValueOf(uint16_t code) const;
    void SetField(int id, const char* text);

    LedFamily family_;
    controls::DialogControls controls_;
    bool editPermission_ = false;
    controls::CSettingsEntries entries_;
};

}  // namespace led
