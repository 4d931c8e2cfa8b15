// The sixteen preset volumes of a preset display (menu entries 0x0040 to
// 0x004F, packed BCD), read when the dialog opens and written on OK; the
// default presets 1.00 to 16.00.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "controls/framework/dialog_controls.h"
#include "controls/framework/settings_entries.h"
#include "engineclient/engine_link.h"

class QLineEdit;

namespace led {

constexpr int kPresets = 16;
constexpr uint16_t kMenuFirstPreset = 0x0040;

// The edit of preset n (1 to 16): 208 for the first, 214 to 228 for the rest.
int PresetEditId(int n);

// The packed BCD a preset's text is written as; nothing for a volume the
// display cannot hold (negative, or more than eight digits once rounded).
std::optional<uint32_t> PresetBcd(const std::string& text);

class CLedPresetsDlg : public QDialog {
public:
    explicit CLedPresetsDlg(QWidget* parent);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;  // the module type
    std::string serverName;

    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    void OnInitDialog();  // title, login, the reading
    void OnOK();
    void OnDefault();

    bool EditPermission() const { return editPermission_; }

private:
    QLineEdit* Edit(int n) const { return edits_[static_cast<size_t>(n - 1)]; }
    // Reads the presets in order; false when the user chose Retry (start again).
    bool ReadPresets(IEngineLink* link);

    std::array<QLineEdit*, kPresets> edits_{};
    controls::DialogControls buttons_;
    bool editPermission_ = false;
    // Preset n is entry n: each is one value, written once read or edited.
    controls::CSettingsEntries presets_;
};

}  // namespace led
