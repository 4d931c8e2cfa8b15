// Port properties: the settings of one channel of a PLC I/O or tank monitor
// module (its output, input group and analogue sensor), read from the
// module's menu when the dialog opens and written back on OK; factory
// values; the module asked to generate a level profile from an area; and a
// tank geometry table of 1000 values uploaded from a "*.tnk" file into the
// module's memory.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/framework/dialog_controls.h"
#include "controls/framework/settings_entries.h"
#include "controls/plcdialogs/channel_items.h"
#include "controls/plcdialogs/plc_library.h"
#include "engineclient/engine_link.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace controls {

struct PortPropertiesTexts;  // the library's wording

class CPortPropertiesDlg : public QDialog {
public:
    // The open-file dialog: the chosen path, "" when cancelled.
    using FileChooser = std::function<std::string(QWidget* parent, const QString& title,
                                                  const QString& folder, const QString& filter)>;

    CPortPropertiesDlg(QWidget* parent, PlcLibrary library);

    // Set by the control before DoModal.
    int32_t address = 0;
    int channelIndex = 0;  // (port - 1) & 3
    std::string moduleType;
    std::string serverName;

    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    void OnInitDialog();  // title, login, the reading 100 ms later
    void OnReadTimer();
    void OnOK();
    void OnGenerate();
    void OnLoadGeometry();
    void OnFactoryDefault();
    void OnDisableAaw();

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    bool EditPermission() const { return editPermission_; }
    // The reading has run (to its end or until cancelled).
    bool ReadingDone() const { return readingDone_; }
    // The widgets by control id, as the accessors take them.
    const DialogControls& Controls() const { return controls_; }

private:
    void BuildLayout(const PortPropertiesTexts& texts);
    // The items as the save writes them; the flags' boxes shut until read.
    void AddEntries();
    // The label of a text field, without its colon, as a refusal names it.
    std::string TextFieldName(int id) const;
    // The texts OK is about to write fit the module; else one is refused.
    bool TextsFit();
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
    QPushButton* Button(int id) const;
    void Enable(int id, bool enabled);
    template <size_t N>
    void Enable(const int (&ids)[N], bool enabled) {
        for (int id : ids) Enable(id, enabled);
    }

    bool AnalogueModel() const;
    ComPtr<IEngineLink> Connect() const;
    // One item read and shown; false when the module did not answer.
    bool ReadItem(IEngineLink* link, const ChannelItem& item);
    bool WriteItem(IEngineLink* link, const ChannelItem& item);
    // Reads the items in order; false when the user chose Retry (start again).
    bool ReadItems(IEngineLink* link, bool analogue);
    ChannelChecks Checks() const;
    // A field set for the user (factory values): written on OK.
    void SetField(int id, const QString& text);
    void OnAreaChanged();
    // The geometry upload once a file was chosen (the folder is restored after).
    void UploadGeometry(const std::string& path);

    PlcLibrary library_;
    DialogControls controls_;
    QTimer readTimer_;
    FileChooser chooseFile_;
    bool editPermission_ = false;
    bool readingDone_ = false;
    bool showing_ = false;  // values from the module are being shown
    CSettingsEntries entries_;
};

}  // namespace controls
