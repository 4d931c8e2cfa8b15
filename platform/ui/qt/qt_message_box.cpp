/*
 * Shows platform message boxes as modal QMessageBox dialogs and maps the clicked button back to
 * its Windows-style result. MakeQtMessageBox builds the box from the flags and fills a map from
 * each button to its result. ShowBox runs the box and looks up the clicked button in that map. The
 * owner window is a thread-local pointer that CMessageBoxOwner sets for its lifetime and restores
 * afterwards, so owners nest per thread.
 */
#include "platform/ui/qt/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

#include "platform/ui/message_box.h"

namespace platform {
namespace {

// This is kept per thread, so an owner set on one thread never becomes the parent of a box shown
// on another thread.
thread_local QWidget* t_owner = nullptr;

QString FromUtf8(std::string_view text) {
    // The system's texts break lines with CR LF; a label breaks them at the line feed.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .replace("\r\n", "\n");
}

// MB_ICONHAND, MB_ICONERROR and MB_ICONSTOP share 0x10, so all three map to Critical. Any other
// value under the mask gives no icon.
QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton ButtonOf(int id) {
    static const std::map<int, QMessageBox::StandardButton> buttons = {
        {IDOK, QMessageBox::Ok},         {IDCANCEL, QMessageBox::Cancel},
        {IDABORT, QMessageBox::Abort},   {IDRETRY, QMessageBox::Retry},
        {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
        {IDNO, QMessageBox::No}};
    // at() throws std::out_of_range for an id outside the seven. The ids that come from
    // MessageBoxButtons are all in the map.
    return buttons.at(id);
}

int ShowBox(std::string_view text, std::string_view caption, unsigned flags) {
    // On the offscreen platform no one could click a button, so the box is only printed and gets
    // its default answer.
    if (QGuiApplication::platformName() == "offscreen") {
        // %.*s prints exactly size() bytes, because the views need not end with NUL.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return DefaultMessageBoxButton(flags);
    }
    std::map<QAbstractButton*, int> ids;
    const std::unique_ptr<QMessageBox> made = MakeQtMessageBox(text, caption, flags, t_owner, &ids);
    QMessageBox& box = *made;
    box.exec();
    // clickedButton() is not in ids when the box was closed without pressing one of its buttons.
    const auto it = ids.find(box.clickedButton());
    if (it != ids.end()) return it->second;
    // Closed without a button (Esc or the close box): Cancel, else No, where the box has one.
    for (const auto& [button, id] : ids) {
        if (id == IDCANCEL) return id;
    }
    for (const auto& [button, id] : ids) {
        if (id == IDNO) return id;
    }
    // A box with neither Cancel nor No, such as Abort/Retry/Ignore, answers with its default
    // button.
    return DefaultMessageBoxButton(flags);
}

}  // namespace

std::unique_ptr<QMessageBox> MakeQtMessageBox(std::string_view text, std::string_view caption,
                                              unsigned flags, QWidget* owner,
                                              std::map<QAbstractButton*, int>* ids) {
    auto box = std::make_unique<QMessageBox>(IconOf(flags), FromUtf8(caption), FromUtf8(text),
                                             QMessageBox::NoButton, owner);
    // Buttons are added in MessageBoxButtons order. The one matching the MB_DEFBUTTONn index
    // becomes the default button.
    for (int id : MessageBoxButtons(flags)) {
        QPushButton* button = box->addButton(ButtonOf(id));
        // The map is keyed by button pointer, so the button that was clicked maps back to its
        // result.
        if (ids) (*ids)[button] = id;
        if (id == DefaultMessageBoxButton(flags)) box->setDefaultButton(button);
    }
    return box;
}

void InstallQtMessageBoxHooks() {
    SetMessageBoxHook(ShowBox);
    // Every beep type rings the same bell.
    SetBeepHook([](unsigned) { QApplication::beep(); });
}

// The owner in force before is saved so the destructor can restore it. Owners must end in the
// reverse order of their creation.
CMessageBoxOwner::CMessageBoxOwner(QWidget* owner) : previous_(t_owner) {
    t_owner = owner;
}

CMessageBoxOwner::~CMessageBoxOwner() {
    t_owner = previous_;
}

QWidget* CurrentMessageBoxOwner() {
    return t_owner;
}

}  // namespace platform
