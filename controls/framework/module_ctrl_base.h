// The base of every module control: the identity the host gives it (engine
// server, bus address, port, data source name, mode), the poll thread that
// reports the module's state, the members through which the host drives it,
// its own state inside a layout file, and the drawing, hit-test, tooltip and
// context-menu operations the controls share.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/framework/framework_dialogs.h"
#include "engineclient/engine_link.h"

namespace platform {
class CArchive;
}

namespace controls {

class CModulePollThread;

// Poll states, handed to OnStatus.
enum PollState {
    POLL_STARTING = 0,   // once, 500 ms after the thread starts
    POLL_NO_ENGINE = 1,  // before every connection attempt, and every cycle at address 0
    POLL_NOT_FOUND = 2,  // all four words 0xFFFFFFFF: no such module, or offline
    POLL_CHANGED = 3,    // words that differ from the last status
    POLL_UNCHANGED = 4,  // the same words as the last status
};

// The control's edit mode as the host sets it; any other value is run mode.
constexpr int32_t MODE_EDIT = 1;

// One entry of a control's context menu. The framework runs the change-address
// and reboot entries itself; the control runs its own commands.
struct MenuEntry {
    enum class Kind { Command, Separator, ChangeAddress, Reboot };
    Kind kind = Kind::Command;
    int id = 0;
    std::string text;
    bool enabled = true;

    static MenuEntry Separator() { return {Kind::Separator, 0, "", true}; }
};

// Shows the entries as a popup menu at a screen position (separators as
// such, disabled entries greyed); the chosen entry's id, 0 when none was.
int ExecMenuEntries(QWidget* parent, const std::vector<MenuEntry>& entries, QPoint globalPos);

class CModuleCtrlBase : public QWidget {
    Q_OBJECT

public:
    explicit CModuleCtrlBase(QWidget* parent = nullptr);
    // Stops the poll thread as a last resort; hosts call OnClose first, while
    // the derived control is still whole.
    ~CModuleCtrlBase() override;

    // The factory calls OnCreate once the control is fully built: it starts
    // the poll thread. OnClose stops it (StopPollThread) before the host
    // deletes the control.
    virtual void OnCreate();
    virtual void OnClose();
    void StopPollThread();

    // The members the host calls (each may be overridden).
    virtual void SetServer(const std::string& name);
    virtual void SetRPName(const std::string& name);
    virtual void SetAddress(int32_t address);
    virtual void SetPort(int16_t port);
    // Edit mode (1) makes the control transparent to the mouse, so the layout
    // item under it gets the clicks.
    virtual void SetMode(int32_t mode);
    // Hands the host's archive to Serialize.
    void SerializeWrap(platform::CArchive& archive);

    // The identity as the host set it; any thread.
    std::string ServerName() const;
    std::string RPName() const;
    int32_t Address() const { return address_.load(); }
    int16_t Port() const { return port_.load(); }
    int32_t Mode() const { return mode_.load(); }
    bool EditMode() const { return Mode() == MODE_EDIT; }

    // One poll cycle, on the poll thread, with the live link (the cycle number
    // counts from 0 and never resets), or once with (nullptr, 0) when the
    // engine was lost. The default does nothing.
    virtual void OnPoll(IEngineLink* engine, int cycle);
    // The poll state, on the control's thread. The default does nothing.
    virtual void OnStatus(int state);
    // The control's own state in the layout. The default stores nothing.
    virtual void Serialize(platform::CArchive& archive);
    // The window-thread end of the poll thread's hand-off: keeps the words of
    // the last status (the last poll that found the module, or all
    // 0xFFFFFFFF when it did not) and calls OnStatus.
    void OnStatusMessage(int state, const platform::ModuleStatusWords& lastStatus);
    // The last status as the latest state came with it; all 0xFFFFFFFF until
    // a poll has found the module. The control's thread only.
    const platform::ModuleStatusWords& LastStatus() const { return lastStatus_; }

    // Context menu: the entries (empty: no menu), the control's own commands,
    // and the run of an id among the entries offered now (what the menu does
    // with the entries it showed; tests and controlhost call it directly).
    virtual std::vector<MenuEntry> ContextMenuEntries();
    virtual void OnCommand(int id);
    void RunMenuCommand(int id);
    // Runs one of the control's settings dialogs with the control's address,
    // data source name and server name; its DoModal's result.
    template <class Dialog>
    int RunSettingsDialog(Dialog& dialog) const {
        dialog.address = Address();
        dialog.rpName = RPName();
        dialog.serverName = ServerName();
        return dialog.DoModal();
    }
    // The framework dialogs as this control's library carries them.
    virtual FrameworkDialogs DialogSpec() const;
    // The framework's commands: login, then Change Address with the library's
    // range; Reboot without login.
    void RunChangeAddress();
    void RunReboot();

    // Drawing and hit testing. The picture the control shows now decides which
    // clicks are its own: in run mode a press on a pixel of the colour of its
    // pixel (0, 0) goes to the host, in edit mode every press does.
    virtual const QImage* CurrentBitmap() const { return nullptr; }
    bool HitTestBitmap(QPoint clientPoint) const;  // true: transparent
    // Repaints the host's background behind the control, then the control.
    void InvalidateInParent();

    // Tooltips: after SetUpToolTips the control shows ToolTipText() (chosen by
    // its current picture), wrapped at 100 pixels, and keeps the given size.
    void SetUpToolTips(QSize controlSize);
    virtual QString ToolTipText() const { return {}; }
    static QString WrapToolTip(const QString& text);

    const CModulePollThread* PollThread() const { return pollThread_.get(); }

    // The class record a control without settings of its own stores as its
    // state (0xFFFF, schema 0, the class name); loading checks it against the
    // class, and a record of another class or a short one is ignored.
    static void SerializeClassRecord(platform::CArchive& archive, const char* className);

signals:
    void sizeChanged(QSize size);

protected:
    // Drawing entry; the control draws its module here. The base draws nothing.
    virtual void OnDraw(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Runs the entry of `id` among `entries` (nothing for a disabled one).
    void RunMenuEntry(int id, const std::vector<MenuEntry>& entries);

    mutable std::mutex namesMutex_;
    std::string serverName_;
    std::string rpName_;
    std::atomic<int32_t> address_{0};
    std::atomic<int16_t> port_{0};
    std::atomic<int32_t> mode_{0};
    bool toolTips_ = false;
    platform::ModuleStatusWords lastStatus_{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    std::unique_ptr<CModulePollThread> pollThread_;
};

}  // namespace controls
