/*
 * Routes message boxes and beeps through two process-wide hooks guarded by one mutex, and answers
 * a box itself when no hook is installed. Each caller copies the hook under the lock and calls it
 * after releasing the lock. MessageBoxRecorder swaps its own recording hooks in when constructed
 * and puts the previous ones back when destroyed, so recorders in nested scopes hand the hooks
 * back in turn.
 */
#include "platform/ui/message_box.h"

#include <string>

#include "platform/log/log_hook.h"

namespace platform {
namespace {

std::mutex g_hookMutex;
MessageBoxHook g_boxHook;
BeepHook g_beepHook;

}  // namespace

// Only the low four bits choose the buttons. A type outside the five listed, such as 0x6, falls
// back to OK alone, so the list is never empty.
std::vector<int> MessageBoxButtons(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

int DefaultMessageBoxButton(unsigned flags) {
    std::vector<int> buttons = MessageBoxButtons(flags);
    // Bits 8 to 11 give an index: MB_DEFBUTTON2 (0x100) >> 8 = 1, so MB_YESNO | MB_DEFBUTTON2
    // picks IDNO. An index past the last button, such as MB_DEFBUTTON3 on MB_YESNO, gives the
    // first button.
    size_t which = (flags & MB_DEFMASK) >> 8;
    return which < buttons.size() ? buttons[which] : buttons.front();
}

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    MessageBoxHook hook;
    {
        std::lock_guard guard(g_hookMutex);
        // The hook is copied here and called after the lock is released, so a hook that shows a
        // modal dialog or installs another hook does not run under g_hookMutex.
        hook = g_boxHook;
    }
    if (hook) return hook(text, caption, flags);
    int answer = DefaultMessageBoxButton(flags);
    // The views need not end with NUL, so both are copied before they are passed to %s.
    std::string t(text), c(caption);
    PlatformLog('*', "Message box [%s]: %s (answered %d)", c.c_str(), t.c_str(), answer);
    return answer;
}

void Beep(unsigned type) {
    BeepHook hook;
    {
        std::lock_guard guard(g_hookMutex);
        hook = g_beepHook;
    }
    if (hook) hook(type);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard guard(g_hookMutex);
    // After the swap the parameter holds the old hook, which is returned.
    std::swap(g_boxHook, hook);
    return hook;
}

BeepHook SetBeepHook(BeepHook hook) {
    std::lock_guard guard(g_hookMutex);
    std::swap(g_beepHook, hook);
    return hook;
}

MessageBoxRecorder::MessageBoxRecorder() {
    // Both lambdas capture this, so the recorder must outlive every call made through them. The
    // destructor reinstalls the previous hooks.
    previousBox_ =
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned flags) {
            std::lock_guard guard(mutex_);
            int answer = DefaultMessageBoxButton(flags);
            // Queued answers are used in order, one per box. Once the queue is empty, the box's
            // default button answers.
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            boxes_.push_back(Box{std::string(text), std::string(caption), flags, answer});
            return answer;
        });
    previousBeep_ = SetBeepHook([this](unsigned type) {
        std::lock_guard guard(mutex_);
        beeps_.push_back(type);
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHook(std::move(previousBox_));
    SetBeepHook(std::move(previousBeep_));
}

void MessageBoxRecorder::QueueAnswer(int id) {
    std::lock_guard guard(mutex_);
    answers_.push_back(id);
}

std::vector<MessageBoxRecorder::Box> MessageBoxRecorder::Boxes() const {
    std::lock_guard guard(mutex_);
    return boxes_;
}

size_t MessageBoxRecorder::Count() const {
    std::lock_guard guard(mutex_);
    return boxes_.size();
}

std::vector<std::string> MessageBoxRecorder::Texts() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const Box& b : boxes_) texts.push_back(b.text);
    return texts;
}

std::vector<unsigned> MessageBoxRecorder::Beeps() const {
    std::lock_guard guard(mutex_);
    return beeps_;
}

void MessageBoxRecorder::Clear() {
    std::lock_guard guard(mutex_);
    boxes_.clear();
    beeps_.clear();
    answers_.clear();
}

}  // namespace platform
