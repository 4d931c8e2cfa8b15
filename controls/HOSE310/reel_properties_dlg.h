// The properties of one dispense point of a reel host: its twelve settings
// read from the module's menu once the dialog shows, changed one by one or
// with the quick-setting buttons, and all written back on OK.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <set>
#include <string>

#include "controls/HOSE310/reel_settings.h"
#include "controls/framework/dialog_controls.h"
#include "engineclient/engine_link.h"

class QCheckBox;
class QLineEdit;

namespace hose {

class CReelPropertiesDlg : public QDialog {
public:
    explicit CReelPropertiesDlg(QWidget* parent = nullptr);

    // Set by the control before DoModal.
    uint32_t address = 0;
    int port = 1;
    std::string serverName;
    std::string moduleType;  // the control's data source name
    uint32_t meterLock = 0;

    // IDOK after OK, IDCANCEL after Cancel, 0 when the reading was given up.
    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    void OnInitDialog();  // title, login, the reading 100 ms later
    void OnTimer();       // the reading
    void OnOK();
    void OnAll();
    void OnNone();
    void OnQuickSetting(int button);

    bool EditPermission() const { return editPermission_; }
    bool ReadingDone() const { return readingDone_; }
    // The value type the pulses per unit were read with.
    int PpuType() const { return ppuType_; }
    // The widgets by control id, as the accessors take them.
    const controls::DialogControls& Controls() const { return controls_; }

    void reject() override;  // [Esc] is Cancel

private:
    void BuildLayout();
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
    // Every control's state from the login, the model, the meter lock and the
    // items the module lacks.
    void ApplyEnables();
    bool Usable(int id) const;

    // Reads every item through the link; throws the failure of one that must be there.
    void ReadItems(IEngineLink* link);
    void ShowItem(const ReelItem& item, uint32_t raw, const std::string& text);
    int WriteItem(IEngineLink* link, const ReelItem& item);
    bool SavedItem(const ReelItem& item) const;
    // Both volumes fit what the module keeps; otherwise says which does not.
    bool VolumesFit();

    ReelForm Form() const;
    // Shows the form in the controls the user may change.
    void ShowForm(const ReelForm& form);

    controls::DialogControls controls_;
    QTimer readTimer_;
    bool editPermission_ = false;
    bool readingDone_ = false;
    int ppuType_ = 0;
    std::set<uint8_t> unsupported_;  // items shown as "NoSup"
};

}  // namespace hose
