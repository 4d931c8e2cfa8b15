// The keypad's properties: its default prompt (and the code of the CODE
// prompt), time-out, sphere number, serial port speed, and the four prompts
// of its serial port input with their character filters. Everything is read
// when the dialog opens and written back, stage by stage, on OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "controls/PAD310/keypad_memory.h"
#include "controls/framework/dialog_controls.h"
#include "engineclient/engine_link.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pad {

// The control ids of serial prompt i (0-3).
struct SerialPromptIds {
    int filter, crlf, enableFilter, decode, prompt, hide, block;
};
SerialPromptIds SerialPromptIdsOf(int i);

class CPadPropertiesDlg : public QDialog {
public:
    explicit CPadPropertiesDlg(QWidget* parent);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;
    std::string serverName;

    int DoModal();
    // Caption, speed list, login and the reading; false when the user
    // cancelled the reading (the dialog ends).
    bool OnInitDialog();
    void OnOK();
    void OnFactoryDefault();
    // The radio buttons: default prompt 1, 2 or 3.
    void OnDefaultPrompt(int prompt);

    bool EditPermission() const { return editPermission_; }
    int DefaultPrompt() const { return defaultPrompt_; }
    // The widgets by control id, as the accessors take them.
    const controls::DialogControls& Controls() const { return controls_; }

private:
    void BuildLayout();
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
    QLabel* Label(int id) const;

    // One reading of everything; the stage that failed, if one did.
    std::optional<int> Load(IEngineLink* link);
    // A typed menu entry into its edit, or "No support" (the edit, and its
    // label, disabled) when the keypad answers that it does not know it;
    // false when no usable answer came (the stage failed).
    bool LoadMenu(IEngineLink* link, uint16_t code, int editId, int labelId);
    // The speed from menu 0x0803, else, when the keypad answers that it has
    // no such entry, from memory byte 30; false when neither was read.
    bool LoadSpeed(IEngineLink* link);
    bool ReadMemory(IEngineLink* link, uint32_t at, uint8_t* bytes, size_t count);
    void ShowDefaultPrompt();
    void ShowSerialPrompts(const SerialPrompts& prompts);
    SerialPrompts SerialPromptsShown() const;
    void SelectSpeed(const QString& text);
    // The speed menu 0x0803 gave, added to the list when it offers no such
    // speed; such an entry is never saved.
    void ShowReadSpeed(const QString& text);

    // The prompts and the filters in use fit the keypad; else one is refused.
    bool TextsFit();
    // One save of everything; the stage that failed, if one did.
    std::optional<int> Save(IEngineLink* link);
    bool WriteMenu(IEngineLink* link, uint16_t code, uint32_t value);
    bool WriteMemory(IEngineLink* link, uint32_t at, const uint8_t* bytes, size_t count);

    controls::DialogControls controls_;
    QComboBox* speed_ = nullptr;
    int defaultPrompt_ = 1;
    bool editPermission_ = false;
};

}  // namespace pad
