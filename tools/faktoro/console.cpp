/*
 * Implements the terminal console. Output is written and flushed at once. On a tty, each key read
 * puts standard input into non-canonical no-echo mode through the scoped CKeyMode. The saved mode
 * and the modeChanged flag are shared with RestoreTerminalFromSignal, and exchange(false) lets
 * only one of the destructor and the signal path restore it.
 */
#include "tools/faktoro/console.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace faktoro {
namespace {

// The mode a key read found, kept for the signal handler while a read runs.
termios savedMode{};
std::atomic<bool> modeChanged{false};

// Non-canonical, no echo, for one key; the mode found comes back on every way out.
class CKeyMode {
public:
    CKeyMode() {
        // If tcgetattr fails, nothing is changed and modeChanged stays false, so the destructor
        // does nothing.
        if (::tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
        termios raw = savedMode;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // VMIN 1 with VTIME 0 makes read block until exactly one byte arrives.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        modeChanged = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~CKeyMode() {
        if (modeChanged.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    }
    CKeyMode(const CKeyMode&) = delete;
    CKeyMode& operator=(const CKeyMode&) = delete;
};

char ReadByte() {
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        // An interrupted read is retried; end of file (0) or any other error ends the input with
        // CEndOfInput.
        if (n < 0 && errno == EINTR) continue;
        throw CEndOfInput();
    }
}

}  // namespace

void VPrintf(IConsole& console, const char* format, va_list args) {
    // The first vsnprintf uses up args, so the copy feeds the second, writing pass. A length of 0
    // or less writes nothing.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    if (n > 0) {
        std::vector<char> text(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        console.Write(std::string_view(text.data(), static_cast<size_t>(n)));
    }
    va_end(again);
}

void Printf(IConsole& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(console, format, args);
    va_end(args);
}

void WaitForEnter(IConsole& console) {
    while (!IsEnterKey(console.ReadKey())) {
    }
}

void CTerminalConsole::Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

char CTerminalConsole::ReadKey() {
    // Non-terminal input needs no mode change, so bytes are read as they come.
    if (!::isatty(STDIN_FILENO)) return ReadByte();
    CKeyMode mode;
    return ReadByte();
}

void CTerminalConsole::Beep() {
    Write("\a");
}

void RestoreTerminalFromSignal() {
    if (modeChanged.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

}  // namespace faktoro
