#pragma once
// The Qt programs' hooks for platform::MessageBox and platform::Beep: a box is
// a QMessageBox owned by the window that the calling code names (none by
// default), with the buttons and the icon of its flags; a beep is the
// desktop's bell whatever its type. Under the offscreen platform (tests and
// headless runs) nobody could answer a box: it is written to stderr as
// "caption: text" and answered with its default button.

#include <map>
#include <memory>
#include <string_view>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace platform {

// The box the hook shows for MessageBox(text, caption, flags), not yet shown: its icon,
// buttons and default button from the flags. ids, when given, receives each button's result.
std::unique_ptr<QMessageBox> MakeQtMessageBox(std::string_view text, std::string_view caption,
                                              unsigned flags, QWidget* owner = nullptr,
                                              std::map<QAbstractButton*, int>* ids = nullptr);

// Installs both hooks (main thread; boxes are shown on the thread that asks,
// which must be the GUI thread).
void InstallQtMessageBoxHooks();

// The owner of the boxes the current thread shows while this object lives.
class CMessageBoxOwner {
public:
    explicit CMessageBoxOwner(QWidget* owner);
    ~CMessageBoxOwner();
    CMessageBoxOwner(const CMessageBoxOwner&) = delete;
    CMessageBoxOwner& operator=(const CMessageBoxOwner&) = delete;

private:
    QWidget* previous_;
};

// The window that owns a box shown now on this thread; null for none.
QWidget* CurrentMessageBoxOwner();

}  // namespace platform
