#pragma once
// The engine's main window: the state of the bus and of the engine on the
// brand's background, the tray icon and its menu, the warning timer. Closing
// it only hides it; only EndEngineDialog ends the run it waits in.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brand/dib.h"
#include "engine/ui/shortcut_menu.h"

class QLabel;
class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;

namespace engine {

class CBusPort;
class CComServer;
class CEngineTexts;
class CModuleTable;
class CServiceHost;

// What the windows show and act on during one run.
struct EngineWindowContext {
    const CEngineTexts& texts;
    CBusPort& port;
    CComServer& comServer;
    CModuleTable& modules;
    CServiceHost& services;
    std::string iniFile;
    std::string programFolder;
    // The status engine's rescan; empty: the module list clears the table.
    std::function<void()> forgetAllModules;
};

// Tray menu command ids.
inline constexpr int kCmdStopEngine = 101;
inline constexpr int kCmdProperties = 103;
inline constexpr int kCmdUpdatePnp = 104;
inline constexpr int kCmdNeighbourhood = 116;
inline constexpr int kCmdServiceFirst = 0x4000;
inline constexpr int kCmdShortcutFirst = 0x8000;

// The graphic monitor in the program folder.
inline constexpr const char* kMonitorProgram = "Vistra2";

class CEngineDlg : public QWidget {
public:
    explicit CEngineDlg(EngineWindowContext context);
    ~CEngineDlg() override;

    // Shows the window (unless hidden) and waits until EndEngineDialog; the run code.
    int RunModal(bool hidden);
    // Detaches from the port, removes the tray icon, closes the engine's
    // dialogs still open and ends the wait with the code.
    void EndEngineDialog(int code);
    bool Ending() const { return ending_; }

    // The tray menu as ShowTrayMenu offers it (every action's data is its id).
    std::unique_ptr<QMenu> BuildTrayMenu();
    void ShowTrayMenu();
    // Acts on a tray menu id (0: nothing).
    void OnTrayCommand(int id);
    void OnStatusUpdate();
    // The system is about to suspend.
    void OnPowerSuspend();
    // The warning timer went off.
    void OnWarningTimer();

    QLabel* ValueLabel(int row) const;
    QLabel* CaptionLabel(int row) const;
    QString LanguageText() const;
    QTimer* WarningTimer() const { return warningTimer_; }
    // Where a modal dialog of the window is about to open (tests answer it).
    std::function<void(QWidget* dialog)> onModalDialog;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class CVerticalLabel;
    void CreateLabels();
    void StartMonitor(const char* parameter);
    int ExecModal(class QDialog& dialog);
    // A notification of the port reached the window.
    void OnStatisticsChanged();

    EngineWindowContext context_;
    CDib background_;
    std::vector<QLabel*> captions_;
    std::vector<QLabel*> values_;
    CVerticalLabel* language_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QSocketNotifier> stopNotifier_;
    QTimer* warningTimer_;
    QTimer* reapTimer_;
    QTimer* statusTimer_;  // the update held back until the rows may change again
    QElapsedTimer statusShown_;  // since the rows last followed the port
    QEventLoop loop_;
    bool ending_ = false;
    bool attached_ = false;
    int result_ = 0;
    std::vector<ShortcutEntry> shortcuts_;
    std::vector<const ShortcutEntry*> shortcutItems_;
    // Set while an update is posted to the window; shared with the port's threads.
    std::shared_ptr<std::atomic<bool>> updatePending_ = std::make_shared<std::atomic<bool>>(false);
};

// "Properties 'Alert'": the item text of a service's properties.
std::string ServicePropertiesItemText(const std::string& propertiesText, const std::string& servicePath);

}  // namespace engine
