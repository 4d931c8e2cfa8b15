#pragma once
// The cache editor's window: the records of one driver's cache that need
// attention (Status "1"), signalled by a blinking (and beeping) icon while
// the window waits, reviewed and corrected in view mode as the settings'
// mask allows, and deleted or wholly corrected in administrator mode.
//
// Without a notification area (a desktop without one, the offscreen
// platform) the waiting window is minimised instead of hidden and its own
// icon blinks. Widgets are named after their control ids ("id1901", ...).

#include <QDialog>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "tools/cacheeditor/editor_paths.h"
#include "tools/cacheeditor/editor_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ulxgui {

class CUlxGuiDlg : public QDialog {
public:
    static constexpr int kIconAttention = 1920;
    static constexpr int kIconAttentionDim = 1921;

    explicit CUlxGuiDlg(EditorPaths paths, QWidget* parent = nullptr);
    ~CUlxGuiDlg() override;

    // Called once the window is destroyed (the program ends).
    void SetOnDestroy(std::function<void()> onDestroy) { onDestroy_ = std::move(onDestroy); }

    // The set-up; false when no record needs attention and the window is
    // already destroyed.
    bool OnInitDialog();
    void OnTimer();
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    void FillTransactionList();
    void ShowSelectedTransaction();
    void ApplyEditMask(const std::string& mask);
    void OnSave();
    void OnDelete();
    void OnAdministrator();
    void OnOK();
    void OnCancel();
    void OnDestroy();

    // For the suites: the icon the blink shows now, the timer, the settings.
    int CurrentTrayIcon() const { return trayIcon_; }
    const QTimer& BlinkTimer() const { return timer_; }
    const EditorSettings& Settings() const { return settings_; }
    bool Destroyed() const { return destroyed_; }
    bool HasTray() const { return tray_ != nullptr; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void Wait();  // hidden (or minimised) with the settings' mask, Delete off
    void UpdateTrayIcon();
    // A cache file with bytes in it but no record to read: told in a box.
    void TellUnreadableCache() const;
    // Whether the list, just filled again, still shows the record with this id: then the
    // delete did not reach the cache file (whose delete returns 1 in every case).
    bool Listed(const std::string& trid) const;
    // The cache file named, for the boxes that tell a write that failed.
    std::string CannotWriteText() const;
    QLineEdit* Edit(int id) const;
    QLabel* Text(int id) const;

    EditorPaths paths_;
    EditorSettings settings_;
    std::function<void()> onDestroy_;
    QTableWidget* list_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    QIcon attention_;
    QIcon attentionDim_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    int trayIcon_ = kIconAttention;
    QTimer timer_;
    bool destroyed_ = false;
    // Records read by the last fill that carry their record id, whatever their Status.
    int readableRecords_ = 0;
};

}  // namespace ulxgui
