/*
 * Implements what all module controls share. It owns the poll thread, which OnCreate starts and
 * OnClose or the destructor stops. It keeps the identity the host sets: the two names behind a
 * mutex and the numbers as atomics, so the poll thread can read them. Poll results arrive through
 * OnStatusMessage, which stores the status words before calling the control's OnStatus. Mouse,
 * tooltip and context-menu events first go through HitTestBitmap, so presses on key-coloured
 * pixels, or any press in edit mode, fall to the host. RunMenuEntry runs the change-address and
 * reboot entries itself and hands other ids to OnCommand.
 */
#include "controls/framework/module_ctrl_base.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cstdint>

#include "controls/framework/change_address_dlg.h"
#include "controls/framework/control_drawing.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_poll_thread.h"
#include "controls/framework/reboot_dlg.h"
#include "platform/archive/archive.h"
#include "platform/log/log_hook.h"

namespace controls {

CModuleCtrlBase::CModuleCtrlBase(QWidget* parent)
    : QWidget(parent), pollThread_(std::make_unique<CModulePollThread>(*this)) {
    // The host's background shows through wherever the control does not draw.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

CModuleCtrlBase::~CModuleCtrlBase() {
    StopPollThread();
}

void CModuleCtrlBase::OnCreate() {
    pollThread_->Start();
}

void CModuleCtrlBase::OnClose() {
    StopPollThread();
}

void CModuleCtrlBase::StopPollThread() {
    pollThread_->Stop();
}

void CModuleCtrlBase::SetServer(const std::string& name) {
    // The names are strings the poll thread reads through ServerName and RPName, so they take the
    // mutex; address, port and mode are atomics and need none.
    std::lock_guard lock(namesMutex_);
    serverName_ = name;
}

void CModuleCtrlBase::SetRPName(const std::string& name) {
    std::lock_guard lock(namesMutex_);
    rpName_ = name;
}

void CModuleCtrlBase::SetAddress(int32_t address) {
    address_ = address;
}

void CModuleCtrlBase::SetPort(int16_t port) {
    port_ = port;
}

void CModuleCtrlBase::SetMode(int32_t mode) {
    mode_ = mode;
    // In edit mode Qt passes mouse events through to what lies below, such as the layout item; any
    // other mode takes them back.
    setAttribute(Qt::WA_TransparentForMouseEvents, mode == MODE_EDIT);
}

void CModuleCtrlBase::SerializeWrap(platform::CArchive& archive) {
    Serialize(archive);
}

std::string CModuleCtrlBase::ServerName() const {
    std::lock_guard lock(namesMutex_);
    return serverName_;
}

std::string CModuleCtrlBase::RPName() const {
    std::lock_guard lock(namesMutex_);
    return rpName_;
}

void CModuleCtrlBase::OnPoll(IEngineLink*, int) {}

void CModuleCtrlBase::OnStatus(int) {}

void CModuleCtrlBase::Serialize(platform::CArchive&) {}

void CModuleCtrlBase::OnStatusMessage(int state, const platform::ModuleStatusWords& lastStatus) {
    lastStatus_ = lastStatus;
    OnStatus(state);
}

std::vector<MenuEntry> CModuleCtrlBase::ContextMenuEntries() {
    return {};
}

void CModuleCtrlBase::OnCommand(int) {}

FrameworkDialogs CModuleCtrlBase::DialogSpec() const {
    return {};
}

void CModuleCtrlBase::RunMenuCommand(int id) {
    RunMenuEntry(id, ContextMenuEntries());
}

void CModuleCtrlBase::RunMenuEntry(int id, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        // A separator's id is 0, the same id a dismissed menu returns, so separators are skipped
        // and never run.
        if (entry.id != id || entry.kind == MenuEntry::Kind::Separator) continue;
        // The first non-separator entry with the id decides. A disabled one ends the search
        // without running anything, even if a later entry has the same id.
        if (!entry.enabled) return;
        switch (entry.kind) {
            case MenuEntry::Kind::ChangeAddress:
                RunChangeAddress();
                return;
            case MenuEntry::Kind::Reboot:
                RunReboot();
                return;
            // Plain command entries, and any kind not handled above, go to the control's
            // OnCommand.
            default:
                OnCommand(id);
                return;
        }
    }
}

void CModuleCtrlBase::RunChangeAddress() {
    const FrameworkDialogs spec = DialogSpec();
    // A refused or cancelled login returns without showing the Change Address dialog.
    if (!LoginForSettings(this, spec.login)) return;
    CChangeAddressDlg dialog(this, spec.changeAddress);
    dialog.address = Address();
    dialog.rpName = RPName();
    dialog.serverName = ServerName();
    dialog.DoModal();
}

void CModuleCtrlBase::RunReboot() {
    CRebootDlg dialog(this, DialogSpec().reboot);
    dialog.serverName = ServerName();
    dialog.address = Address();
    dialog.DoModal();
}

bool CModuleCtrlBase::HitTestBitmap(QPoint clientPoint) const {
    // Edit mode makes every point transparent. In run mode, no bitmap means no point is
    // transparent; otherwise IsKeyPixel decides.
    if (EditMode()) return true;
    const QImage* bitmap = CurrentBitmap();
    return bitmap && IsKeyPixel(*bitmap, clientPoint);
}

void CModuleCtrlBase::InvalidateInParent() {
    QWidget* top = window();
    // A top-level control has no host background behind it, so it only repaints itself.
    if (top == this) {
        repaint();
        return;
    }
    // The offset summed in 64 bits, whatever position a host gave its child
    // windows; only the part inside the top window can be repainted.
    int64_t left = 0;
    int64_t upper = 0;
    // Adds each widget's position up to the top window. For example, a control at (10, 5) in a
    // panel at (100, 200) gives (110, 205).
    for (const QWidget* w = this; w && w != top; w = w->parentWidget()) {
        left += w->x();
        upper += w->y();
    }
    // Clamped to the top window. With left 110, width 50 and a top window 140 wide, right is 140
    // and 30 columns are repainted.
    const int64_t right = std::min<int64_t>(left + width(), top->width());
    const int64_t lower = std::min<int64_t>(upper + height(), top->height());
    left = std::max<int64_t>(left, 0);
    upper = std::max<int64_t>(upper, 0);
    // The control lies wholly outside the top window, so there is nothing to repaint.
    if (left >= right || upper >= lower) return;
    top->repaint(static_cast<int>(left), static_cast<int>(upper), static_cast<int>(right - left),
                 static_cast<int>(lower - upper));
}

void CModuleCtrlBase::SetUpToolTips(QSize controlSize) {
    toolTips_ = true;
    setFixedSize(controlSize);
}

QString CModuleCtrlBase::WrapToolTip(const QString& text) {
    // A rich-text cell of that width wraps the tip as a 100-pixel tip does.
    return "<table width=\"100\"><tr><td>" + text.toHtmlEscaped().replace("\n", "<br>") +
           "</td></tr></table>";
}

// Storing writes the class name with schema 0; loading reads the record back and compares its name
// with className.
void CModuleCtrlBase::SerializeClassRecord(platform::CArchive& archive, const char* className) {
    try {
        if (archive.IsStoring()) {
            archive.WriteClass(className, 0);
        } else if (archive.ReadClass().name != className) {
            throw platform::ArchiveError(platform::ArchiveError::Cause::BadClass,
                                         "the state belongs to another control class");
        }
    } catch (const platform::ArchiveError&) {
        // A state of another class, or a short one: the members the host set stay.
    }
}

void CModuleCtrlBase::OnDraw(QPainter&) {}

void CModuleCtrlBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnDraw(painter);
}

void CModuleCtrlBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit sizeChanged(size());
}

bool CModuleCtrlBase::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // On a transparent pixel, returning false with the event ignored lets Qt pass the
            // press on to the host behind.
            if (HitTestBitmap(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                event->ignore();  // the host's
                return false;
            }
            // Any other pixel is the control's, whether it acts on the press or not.
            QWidget::event(event);
            // Accepted after the base handler runs, so the press never propagates to the host even
            // if the base ignored it.
            event->accept();
            return true;
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            // Without SetUpToolTips the text stays empty and any tip is hidden.
            const QString text = toolTips_ ? ToolTipText() : QString();
            // A tip over a transparent pixel is treated like an empty one. Returning true in both
            // branches keeps QWidget's own tooltip handling out.
            if (text.isEmpty() || HitTestBitmap(help->pos())) {
                QToolTip::hideText();
                event->ignore();
            } else {
                QToolTip::showText(help->globalPos(), WrapToolTip(text), this);
            }
            return true;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

void CModuleCtrlBase::contextMenuEvent(QContextMenuEvent* event) {
    // Only a mouse-opened menu is hit-tested; a keyboard request gets the menu whenever there are
    // entries.
    if (event->reason() == QContextMenuEvent::Mouse && HitTestBitmap(event->pos())) {
        event->ignore();
        return;
    }
    const std::vector<MenuEntry> entries = ContextMenuEntries();
    if (entries.empty()) {
        event->ignore();
        return;
    }
    // The menu runs its own event loop, in which poll states keep coming: the
    // entry chosen from the menu as shown runs, whatever the state became (a
    // module gone meanwhile is the dialog's to report).
    if (const int id = ExecMenuEntries(this, entries, event->globalPos()))
        RunMenuEntry(id, entries);
}

// Each action carries its entry's id as data, so the chosen action maps back to an id. A dismissed
// menu gives 0.
int ExecMenuEntries(QWidget* parent, const std::vector<MenuEntry>& entries, QPoint globalPos) {
    QMenu menu(parent);
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::Separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
    }
    const QAction* chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace controls
