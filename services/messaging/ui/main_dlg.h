// The messaging service's main window: its status fields, filled by the
// worker through queued calls, and its context menu, whose commands go to the
// worker's queue. The close box only hides it; Properties shows it again.
#pragma once

#include <functional>
#include <map>

#include <QDialog>

class QAction;
class QLabel;
class QMenu;

namespace notifex {

class CmainDlg : public QDialog {
public:
    struct Commands {
        std::function<void()> pauseMessaging;
        std::function<void()> startMessaging;
        std::function<void()> properties;  // empty: no "Properties" item
    };
    explicit CmainDlg(Commands commands);
    ~CmainDlg() override;

    // On the GUI thread only.
    void SetControlText(int controlId, const QString& text);
    QString ControlText(int controlId) const;
    QMenu* ContextMenu() const { return menu_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Escape hides the window as the close box does; the service goes on.
    void reject() override;

private:
    QLabel* AddValue(int controlId, const char* designText);

    Commands commands_;
    std::map<int, QLabel*> values_;
    QMenu* menu_ = nullptr;
};

// Menu command ids, the names of the menu's actions.
enum MainMenuCommand : int {
    kCmdPauseMessaging = 32771,
    kCmdStartMessaging = 32772,
    kCmdProperties = 32773,
};

}  // namespace notifex
