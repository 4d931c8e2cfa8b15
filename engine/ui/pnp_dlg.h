#pragma once
// The module list: every module of the engine's table with its columns,
// refreshed every second; Rescan makes the engine forget all modules.

#include <QDialog>
#include <functional>
#include <string>

class QTreeWidget;
class QPushButton;
class QTimer;

namespace engine {

class CModuleTable;

class CPnpDlg : public QDialog {
public:
    // forgetAllModules: the status engine's rescan (empty: the table is
    // cleared here). caption: the main window name.
    CPnpDlg(CModuleTable& table, std::function<void()> forgetAllModules, const std::string& caption,
            QWidget* parent = nullptr);

    void FillModuleList();
    void ForgetAllModules();

    QTreeWidget* List() const { return list_; }
    QPushButton* RescanButton() const { return rescan_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CModuleTable& table_;
    std::function<void()> forgetAllModules_;
    QTreeWidget* list_;
    QPushButton* close_;
    QPushButton* rescan_;
    QTimer* timer_;
};

}  // namespace engine
