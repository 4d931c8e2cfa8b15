// The driver layer's settings dialog: the loaded dealer-system drivers, with
// a context menu to unload one, load a new one from a file and open a
// driver's own settings, and the switch that sends the part number to drivers
// of API level 101. Loads and unloads take effect at once; OK makes the
// loaded set the listed one, Cancel brings the listed set back.
//
// Widgets: the main thread only. The dialog keeps no state of its own: its
// rows are the driver layer's list.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QMenu;
class QTreeWidget;

namespace driverlayer {
class CDriverLayer;
}

namespace hubro {

class CDriverPropertiesDialog : public QDialog {
public:
    // Context menu commands.
    static constexpr int kUnload = 101;
    static constexpr int kLoadNew = 102;
    static constexpr int kProperties = 103;

    // Asks the user for a driver file; "" when none was chosen.
    using FileChooser = std::function<std::string(QWidget* parent)>;

    explicit CDriverPropertiesDialog(driverlayer::CDriverLayer& layer, QWidget* parent = nullptr);

    // The rows from the driver layer's list.
    void FillDriverList();
    // The context menu for a row (-1: none), items in their order.
    QMenu* BuildMenu(int row);
    // Runs a menu command for a row, then fills the list again.
    void RunCommand(int command, int row);

    void accept() override;  // saves the list and UsePartno
    void reject() override;  // reloads the listed drivers

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    QTreeWidget* List() const { return list_; }
    QCheckBox* UsePartnoBox() const { return usePartno_; }

private:
    void OnRClickList(const QPoint& pos);
    void LoadNewDriver();

    driverlayer::CDriverLayer& layer_;
    QTreeWidget* list_ = nullptr;
    QCheckBox* usePartno_ = nullptr;
    FileChooser chooseFile_;
};

// Shows the dialog modally without an owner; 0 when it closes. Without a Qt
// application in the process nothing is shown.
int ShowDriverPropertiesDialog(driverlayer::CDriverLayer& layer);

}  // namespace hubro
