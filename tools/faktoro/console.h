// The operator's console: text out, one key in without echo, the beep.
// The program uses the terminal; tests script the keys and keep the text.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>

namespace faktoro {

// Raised by a read when the input has ended: the program then ends as Ctrl-C
// in the wait loop ends it.
class CEndOfInput : public std::exception {
public:
    const char* what() const noexcept override { return "end of input"; }
};

class IConsole {
public:
    virtual ~IConsole() = default;
    virtual void Write(std::string_view text) = 0;
    // One key, not echoed. Throws CEndOfInput when no key can come any more.
    virtual char ReadKey() = 0;
    virtual void Beep() = 0;
};

// printf-style output to a console.
void Printf(IConsole& console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VPrintf(IConsole& console, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Enter as the console delivers it (a terminal gives CR or LF, a pipe LF).
inline bool IsEnterKey(char key) {
    return key == '\n' || key == '\r';
}

// Reads keys until Enter.
void WaitForEnter(IConsole& console);

// The program's console on standard input and output. On a terminal a key is
// read in non-canonical mode without echo and the terminal's mode is put back
// after each key, also when the read ends in an exception; from anything else
// (a pipe, a file) bytes are read as they come. The beep is BEL.
class CTerminalConsole final : public IConsole {
public:
    void Write(std::string_view text) override;
    char ReadKey() override;
    void Beep() override;
};

// Puts back the terminal mode a key read changed, for a SIGTERM handler: it
// only calls tcsetattr, which a signal handler may.
void RestoreTerminalFromSignal();

}  // namespace faktoro
