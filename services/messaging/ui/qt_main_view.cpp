/*
 * Forwards worker-side text changes and closures to the main window as queued calls run on the GUI
 * thread. The mutex shared with Detach ensures nothing is posted once the window pointer is
 * cleared.
 */
#include "services/messaging/ui/qt_main_view.h"

#include <QMetaObject>

#include "services/messaging/ui/main_dlg.h"

namespace notifex {

void CQtMainView::SetControlText(int controlId, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    CmainDlg* window = window_;
    // Converted on the caller's thread, so the queued lambda captures its own value rather than a
    // reference to text.
    const QString value = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        window, [window, controlId, value] { window->SetControlText(controlId, value); },
        Qt::QueuedConnection);
}

void CQtMainView::PostToGui(std::function<void()> function) {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    QMetaObject::invokeMethod(window_, std::move(function), Qt::QueuedConnection);
}

void CQtMainView::Detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

}  // namespace notifex
