#pragma once
// The manager's main window: its menus open every browser, record form, report and the
// about box; closing it closes them and ends the program. It opens at its stored
// position, 6222 x 3500 twips, fixed unless [DBManager] AllowSizing is "1", with a
// background picture that fills it.

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/shell/window_arrangement.h"
#include "manager/shell/window_host.h"

class QSettings;

namespace manager {

class CManagerContext;
class CPictureBox;
class IReportCommands;
struct CMenuItem;

// The current user's settings of the manager (INI format, user scope, application
// "Hubro Manager"); the window keeps its position in group "Settings".
std::unique_ptr<QSettings> ManagerSettings();

// Makes a window fixed-size (no sizing, no maximise) or sizable again.
void DisableFormResize(QWidget& form);
void EnableFormResize(QWidget& form);

class CFrmMain : public QMainWindow, public IManagerWindows {
public:
    // Loads the window (settings, icon, texts, position, picture); show() it after.
    CFrmMain(CManagerContext& context, CManagerParts parts = {});
    ~CFrmMain() override;

    void SetReportCommands(std::unique_ptr<IReportCommands> reports);

    // IManagerWindows
    QWidget* MainWindow() override { return this; }
    void Track(QWidget* window, CWindowClosing closing = CWindowClosing::Deletes) override;
    std::vector<QWidget*> OpenWindows() const override;

    // The window a View or Manage item has open, or nullptr.
    QWidget* OpenWindowOf(const std::string& menuItemName) const;
    void Arrange(WindowArrangement arrangement);
    CPictureBox* BackBox() const { return backBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenus();
    void AddMenuItems(QMenu& menu, const CMenuItem& item, const std::string& topMenu);
    void RunItem(const CMenuItem& item, const std::string& topMenu);
    void OpenItemWindow(const std::string& name);
    void ShowAbout();
    void RestoreGeometry();
    void SaveGeometry();
    void LoadBackground(bool sizable);

    CManagerContext& context_;
    CManagerParts parts_;
    std::unique_ptr<IReportCommands> reports_;
    CPictureBox* backBox_;
    std::map<std::string, QPointer<QWidget>> itemWindows_;
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace manager
