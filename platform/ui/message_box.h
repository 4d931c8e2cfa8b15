#pragma once
// Message boxes and beeps through a hook: the platform has no GUI of its own.
// Qt programs install a hook that shows a QMessageBox; without one the box is
// logged and answered with its default button. Flags and results keep the
// Windows values.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
inline constexpr unsigned MB_APPLMODAL = 0x0;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using MessageBoxHook =
    std::function<int(std::string_view text, std::string_view caption, unsigned flags)>;
using BeepHook = std::function<void(unsigned type)>;

// Shows the box through the installed hook and returns the button pressed.
int MessageBox(std::string_view text, std::string_view caption, unsigned flags = MB_OK);
// MessageBeep: through the beep hook; nothing without one.
void Beep(unsigned type = MB_OK);

// Install (or with an empty function, remove) a hook; returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);

// The buttons of the box type in order, and the one MB_DEFBUTTONn selects.
std::vector<int> MessageBoxButtons(unsigned flags);
int DefaultMessageBoxButton(unsigned flags);

// Test double: records every box and beep while it lives and answers from a
// queue (the box's default button when the queue is empty).
class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned flags;
        int answer;
    };
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void QueueAnswer(int id);
    std::vector<Box> Boxes() const;
    size_t Count() const;
    std::vector<std::string> Texts() const;
    std::vector<unsigned> Beeps() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Box> boxes_;
    std::vector<unsigned> beeps_;
    MessageBoxHook previousBox_;
    BeepHook previousBeep_;
};

}  // namespace platform
